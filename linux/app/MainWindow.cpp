#include "app/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "coordinator/AppLockCoordinator.h"
#include "services/QuellmarRuntime.h"

namespace quellmar {

namespace {

// $XDG_CONFIG_HOME/Quellmar/Quellmar.conf, shared with the first-run flag.
std::unique_ptr<QSettings> userDefaults() {
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                     QStringLiteral("Quellmar"), QStringLiteral("Quellmar"));
}

}  // namespace

MainWindow::MainWindow(std::shared_ptr<QuellmarRuntime> runtime, std::function<void()> quit)
    : runtime_(std::move(runtime)), quit_(std::move(quit)) {
  setWindowTitle(QStringLiteral("Quellmar"));
  setObjectName(QStringLiteral("main"));
  resize(kDefaultWidth, kDefaultHeight);

  QMenu* appMenu = menuBar()->addMenu(QStringLiteral("&Quellmar"));
  QAction* settings = appMenu->addAction(QStringLiteral("Settings\u2026"));
  settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
  connect(settings, &QAction::triggered, this, [this] { showSettings(); });
  appMenu->addSeparator();
  QAction* quitAction = appMenu->addAction(QStringLiteral("Quit Quellmar\u2026"));
  quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  connect(quitAction, &QAction::triggered, this, [this] {
    if (quit_) {
      quit_();
    }
  });
  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  QAction* setup = help->addAction(QStringLiteral("Show Setup\u2026"));
  connect(setup, &QAction::triggered, this, [this] { showSetup(); });

  // The pages of the window are built on top of this frame; until they are, it shows the status.
  auto* content = new QWidget(this);
  auto* layout = new QVBoxLayout(content);
  auto* status = new QLabel(content);
  status->setObjectName(QStringLiteral("statusLine"));
  layout->addWidget(status, 0, Qt::AlignCenter);
  setCentralWidget(content);
  auto refresh = [this, status] {
    status->setText(QString::fromStdString(runtime_->coordinator().status()));
  };
  refresh();
  // Deferred: slots of the coordinator's notice must not call back into it synchronously.
  connections_.push_back(runtime_->coordinator().changed.connect(
      [this, refresh](auto) { QTimer::singleShot(0, this, refresh); }));
}

MainWindow::~MainWindow() = default;

void MainWindow::showAndActivate() {
  if (isMinimized()) {
    showNormal();
  } else {
    show();
  }
  raise();
  activateWindow();
}

void MainWindow::showSettings() {
  runtime_->setSettingsRequested(true);
  showAndActivate();
}

void MainWindow::showSetup() {
  showAndActivate();
}

QSize MainWindow::compactContentSize(QSize content) {
  const int width = std::max(700, std::min(kDefaultWidth, content.width()));
  const int height = std::max(480, std::min(kDefaultHeight, content.height()));
  return {width, height};
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (userDefaults()->value(QLatin1String(kCompactLayoutKey), 0).toInt() >= 1) {
    return;
  }
  QPointer<MainWindow> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) {
      self->applyCompactLayoutOnce();
    }
  });
}

void MainWindow::applyCompactLayoutOnce() {
  if (isFullScreen()) {
    return;  // tried again the next time the window is shown
  }
  auto defaults = userDefaults();
  if (defaults->value(QLatin1String(kCompactLayoutKey), 0).toInt() >= 1) {
    return;
  }
  resize(compactContentSize(size()));
  defaults->setValue(QLatin1String(kCompactLayoutKey), 1);
  defaults->sync();
}

}  // namespace quellmar
