// SPDX-License-Identifier: GPL-3.0-or-later
// A plain Wayland app for the KWin end-to-end test: its app ID (the desktop-file name KWin
// reports) comes from the first argument; it shows one window, or as many as asked. Its windows
// are filled with one colour (QUELLMAR_TEST_COLOUR, #rrggbb; magenta unless told), one that
// nothing else on KWin's screen has, so a screenshot tells whether any of its content is drawn.
#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) {
    return 2;
  }
  QGuiApplication::setDesktopFileName(QString::fromLocal8Bit(argv[1]));
  QApplication app(argc, argv);
  const int count = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 1;
  QPalette palette;
  const QColor fill(qEnvironmentVariable("QUELLMAR_TEST_COLOUR", QStringLiteral("#e614a0")));
  palette.setColor(QPalette::Window, fill);
  palette.setColor(QPalette::WindowText, QColor(255, 230, 0));
  std::vector<QLabel*> windows;
  for (int i = 0; i < count; ++i) {
    auto* window = new QLabel(QStringLiteral("Quellmar test app window %1").arg(i + 1));
    window->setAutoFillBackground(true);
    window->setPalette(palette);
    window->resize(400, 300);
    window->show();
    windows.push_back(window);
  }
  const int status = app.exec();
  qDeleteAll(windows);
  return status;
}
