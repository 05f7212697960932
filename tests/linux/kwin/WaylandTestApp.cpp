// SPDX-License-Identifier: GPL-3.0-or-later
// A plain Wayland app for the KWin end-to-end test: its app ID (the desktop-file name KWin
// reports) comes from the first argument; it shows one window, or as many as asked, filled with
// QUELLMAR_TEST_APP_COLOR where that is set, so a screenshot can tell it apart.
#include <QApplication>
#include <QLabel>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) {
    return 2;
  }
  QGuiApplication::setDesktopFileName(QString::fromLocal8Bit(argv[1]));
  QApplication app(argc, argv);
  const int count = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 1;
  std::vector<QLabel*> windows;
  for (int i = 0; i < count; ++i) {
    auto* window = new QLabel(QStringLiteral("Quellmar test app window %1").arg(i + 1));
    if (const QString color = qEnvironmentVariable("QUELLMAR_TEST_APP_COLOR"); !color.isEmpty()) {
      window->setStyleSheet(QStringLiteral("background: %1;").arg(color));
    }
    window->resize(400, 300);
    window->show();
    windows.push_back(window);
  }
  const int status = app.exec();
  qDeleteAll(windows);
  return status;
}
