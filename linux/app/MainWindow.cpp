// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "coordinator/AppLockCoordinator.h"
#include "services/EssentialApplications.h"
#include "services/QuellmarRuntime.h"
#include "text/QtTranslation.h"
#include "ui/AppPickerDialog.h"
#include "ui/ContentView.h"
#include "ui/FirstRunRootView.h"
#include "ui/FirstRunSetupView.h"
#include "ui/GnomeExtensionRow.h"
#include "ui/LaunchAtLoginSection.h"
#include "ui/ShowSetupNotifier.h"
#include "ui/Style.h"

namespace quellmar {

namespace {

// $XDG_CONFIG_HOME/Quellmar/Quellmar.ini, shared with the first-run flag.
std::unique_ptr<QSettings> userDefaults() {
  // Returns a fresh QSettings on each call, and callers hold it only for as long as they use it.
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                     QStringLiteral("Quellmar"), QStringLiteral("Quellmar"));
}

}  // namespace

// Builds the menu actions first, then hostContent. Each action's lambda uses this window as its
// context, so it stops when the window is destroyed.
MainWindow::MainWindow(std::shared_ptr<QuellmarRuntime> runtime, std::function<void()> quit)
    : runtime_(std::move(runtime)), quit_(std::move(quit)) {
  setWindowTitle(QStringLiteral("Quellmar"));
  setObjectName(QStringLiteral("main"));
  resize(kDefaultWidth, kDefaultHeight);

  // The menus a Linux desktop user looks for: File → Quit, Edit → Settings, Help → About.
  QMenu* file = menuBar()->addMenu(qtx("&File"));
  QAction* quitAction = file->addAction(qtx("Quit Quellmar\u2026"));
  quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  // quit_ may be empty, and then Quit does nothing.
  connect(quitAction, &QAction::triggered, this, [this] {
    if (quit_) {
      quit_();
    }
  });
  QMenu* edit = menuBar()->addMenu(qtx("&Edit"));
  QAction* settings = edit->addAction(qtx("Settings\u2026"));
  settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
  connect(settings, &QAction::triggered, this, [this] { showSettings(); });
  QMenu* help = menuBar()->addMenu(qtx("&Help"));
  QAction* setup = help->addAction(qtx("Show Setup\u2026"));
  connect(setup, &QAction::triggered, this, [this] { showSetup(); });
  QAction* about = help->addAction(qtx("About Quellmar"));
  connect(about, &QAction::triggered, this, [this] { showAbout(); });

  hostContent();
}

// Every binding must be filled before FirstRunRootView is built on them below. The lambdas capture
// the runtime weakly and answer empty, false or nothing once it is gone. The loop is captured by
// plain pointer, which relies on the destructor deleting the pages first.
void MainWindow::hostContent() {
  // The pages read the runtime through the bindings and never hold it themselves.
  std::weak_ptr<QuellmarRuntime> weak = runtime_;
  ui::AppLockEnvironment& env = bindings_.appLock;
  env.coordinator = runtime_->sharedCoordinator();
  env.loop = &runtime_->loop();
  // uptime reads the runtime loop's clock, the same clock its timers run on.
  env.uptime = [loop = &runtime_->loop()] { return loop->now(); };
  env.appIcon = [weak](const std::string& bundleIdentifier) {
    auto runtime = weak.lock();
    if (!runtime) {
      return QIcon();
    }
    return runtime->catalog().icon(bundleIdentifier).value_or(QIcon());
  };
  env.presentPicker = [weak](QWidget* parent, std::vector<std::string> existingIDs,
                             std::function<void(std::vector<ProtectedApp>)> add) {
    if (auto runtime = weak.lock()) {
      ui::presentAppPicker(runtime->catalog(), parent, std::move(existingIDs), std::move(add));
    }
  };
  // Only identifiers that installedEssentialRole recognises get a note; every other app gets none.
  env.neverLockedNote = [](const std::string& bundleIdentifier) -> std::optional<QString> {
    if (auto role = installedEssentialRole(bundleIdentifier)) {
      return essentialRoleNote(*role);
    }
    return std::nullopt;
  };
  // The status view and the minimize-coverage notice, from whichever monitor the desktop has.
  runtime_->windowMonitor().bindStatus(env);
  bindings_.configurationError = [weak]() -> std::optional<std::string> {
    auto runtime = weak.lock();
    return runtime ? runtime->configurationError() : std::nullopt;
  };
  bindings_.operationError = [weak]() -> std::optional<std::string> {
    auto runtime = weak.lock();
    return runtime ? runtime->operationError() : std::nullopt;
  };
  bindings_.clearOperationError = [weak] {
    if (auto runtime = weak.lock()) {
      runtime->clearOperationError();
    }
  };
  bindings_.settingsRequested = [weak] {
    auto runtime = weak.lock();
    return runtime && runtime->settingsRequested();
  };
  bindings_.clearSettingsRequested = [weak] {
    if (auto runtime = weak.lock()) {
      runtime->setSettingsRequested(false);
    }
  };
  bindings_.openApp = [weak](const std::string& bundleIdentifier) {
    if (auto runtime = weak.lock()) {
      runtime->openApp(bundleIdentifier);
    }
  };
  bindings_.setProtection = [weak](bool on) {
    if (auto runtime = weak.lock()) {
      runtime->setProtection(on);
    }
  };
  // Without a store there is no file path to show.
  bindings_.settingsFilePath = [weak]() -> std::optional<QString> {
    auto runtime = weak.lock();
    if (!runtime || !runtime->store()) {
      return std::nullopt;
    }
    return QString::fromStdString(runtime->store()->filePath().string());
  };
  // Each call builds a new section, and the caller takes the returned widget.
  bindings_.makeLaunchAtLoginSection = [loop = &runtime_->loop()](bool compact) -> QWidget* {
    return new LaunchAtLoginSection(compact, *loop);
  };
  // Left unset outside a GNOME Shell session, so no extension row is offered there. The Wayland
  // flag is fixed when the window is built.
  if (const auto session = DesktopSession::fromProcessEnvironment();
      gnome::isGnomeShellSession(session)) {
    // On Wayland only the Shell extension can see and cover other apps' windows; on X11 Quellmar
    // does that itself, and the extension brings its menu to the top bar.
    bindings_.makeDesktopExtensionRow = [wayland = session.isWayland()]() -> QWidget* {
      return new ui::GnomeExtensionRow(gnome::GnomeShellExtensions::forQuellmar(), wayland);
    };
  }
  // root_ is kept for showAbout. The zero-margin column holds the root with stretch 1, so a
  // session notice can later be inserted above it.
  auto* root = new ui::FirstRunRootView(bindings_);
  root_ = root;
  auto* column = new QWidget(this);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(root, 1);
  setCentralWidget(column);
  // Must come after setCentralWidget, because the notice is placed in the central widget's layout.
  showSessionNotice();

  // Deferred: slots of a published-value notice must not call back into its sender synchronously.
  auto notify = [this] { QTimer::singleShot(0, this, [this] { bindings_.notifyChanged(); }); };
  // The connections stored here disconnect when the window is destroyed. The coordinator signal's
  // argument is ignored.
  connections_.push_back(runtime_->coordinator().changed.connect([notify](auto) { notify(); }));
  // A runtime change may switch whether protection is available, so the notice is updated before
  // the pages are told.
  connections_.push_back(runtime_->changed.connect([this, notify] {
    showSessionNotice();
    notify();
  }));
}

// The label is created the first time protection is unavailable. After that it is only hidden,
// shown and given new text as the runtime changes.
void MainWindow::showSessionNotice() {
  const auto& unavailable = runtime_->protectionUnavailable();
  if (!unavailable) {
    if (sessionNotice_) {
      sessionNotice_->hide();
    }
    return;
  }
  if (!sessionNotice_) {
    // Said before anything else, in plain words: nothing in this window is protecting anything.
    auto* column = centralWidget();
    sessionNotice_ = new QLabel(column);
    sessionNotice_->setObjectName(QStringLiteral("sessionNotice"));
    sessionNotice_->setWordWrap(true);
    sessionNotice_->setContentsMargins(16, 10, 16, 10);
    sessionNotice_->setAutoFillBackground(true);
    // The notice takes its background from the parent's AlternateBase colour; the lambda runs now
    // and is also handed to ui::followPalette.
    const auto paintNotice = [notice = sessionNotice_] {
      QPalette palette = notice->palette();
      palette.setColor(QPalette::Window,
                       notice->parentWidget()->palette().color(QPalette::AlternateBase));
      notice->setPalette(palette);
    };
    paintNotice();
    ui::followPalette(sessionNotice_, paintNotice);
    // Relies on the central widget's layout being the QVBoxLayout from hostContent. Index 0 places
    // the notice above the pages.
    static_cast<QVBoxLayout*>(column->layout())->insertWidget(0, sessionNotice_);
  }
  sessionNotice_->setText(QString::fromStdString(*unavailable));
  // Keeps the accessible name equal to the notice text.
  sessionNotice_->setAccessibleName(sessionNotice_->text());
  sessionNotice_->show();
}

MainWindow::~MainWindow() {
  // The pages hold the runtime's loop and window monitor by reference: they go before the runtime
  // can (this window may hold its last reference).
  delete takeCentralWidget();
}

void MainWindow::showAndActivate() {
  // A minimized window needs showNormal, because show alone would leave it minimized.
  if (isMinimized()) {
    showNormal();
  } else {
    show();
  }
  raise();
  activateWindow();
}

void MainWindow::showSettings() {
  // The request is recorded before the window appears, so the pages can read it through
  // settingsRequested.
  runtime_->setSettingsRequested(true);
  showAndActivate();
}

void MainWindow::showAbout() {
  showAndActivate();
  // While the guide is shown there is no About page to go to; the window alone comes forward.
  if (auto* root = root_) {
    if (ui::ContentView* content = root->content()) {
      content->setDestination(ui::Destination::about);
    }
  }
}

void MainWindow::showSetup() {
  showAndActivate();
  ui::ShowSetupNotifier::post();
}

// Clamps each side between its minimum and the default: 1200×900 gives 760×520, 600×400 gives
// 700×480, and 720×500 stays as it is.
QSize MainWindow::compactContentSize(QSize content) {
  const int width = std::max(700, std::min(kDefaultWidth, content.width()));
  const int height = std::max(480, std::min(kDefaultHeight, content.height()));
  return {width, height};
}

// GNOME Shell takes precedence over a tray; with neither, the notice names the applications menu.
QString MainWindow::backgroundNotice(bool gnomeShell, bool trayAvailable) {
  if (gnomeShell) {
    return QStringLiteral(
        "Quellmar keeps protecting your apps in the background. Open it again "
        "from its indicator in the top bar.");
  }
  if (trayAvailable) {
    return QStringLiteral(
        "Quellmar keeps protecting your apps in the background. Open it again "
        "from its icon in the system tray.");
  }
  return QStringLiteral(
      "Quellmar keeps protecting your apps in the background. Open it again "
      "from your applications menu.");
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The base handler runs first, so a close it rejected never shows the notice. The notice appears
  // once per window object, and only while protection is enabled.
  QMainWindow::closeEvent(event);
  if (!event->isAccepted() || backgroundNoticeShown_ || !runtime_ ||
      !runtime_->coordinator().configuration().isEnabled) {
    return;
  }
  // Closing only hides the window; without a word, the owner could think protection ended, and
  // on a desktop without a tray nothing else shows that Quellmar still runs.
  backgroundNoticeShown_ = true;
  // XDG_CURRENT_DESKTOP is a colon-separated list, so "ubuntu:GNOME" counts as GNOME; case is
  // ignored.
  const bool gnomeShell = qEnvironmentVariable("XDG_CURRENT_DESKTOP")
                              .split(QLatin1Char(':'))
                              .contains(QStringLiteral("GNOME"), Qt::CaseInsensitive);
  // Shown modeless and deleted when closed, so the window's close is not held up.
  auto* notice = new QMessageBox(
      QMessageBox::Information, QStringLiteral("Quellmar"),
      backgroundNotice(gnomeShell, QSystemTrayIcon::isSystemTrayAvailable()), QMessageBox::Ok);
  notice->setAttribute(Qt::WA_DeleteOnClose);
  notice->show();
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // A recorded layout version of 1 or more means the one-time sizing has already happened.
  if (userDefaults()->value(QLatin1String(kCompactLayoutKey), 0).toInt() >= 1) {
    return;
  }
  // Deferred until the show completes; the QPointer skips the resize if the window was destroyed
  // meanwhile.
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
  // Checked again because several shows can queue this call before the first one records the key.
  if (defaults->value(QLatin1String(kCompactLayoutKey), 0).toInt() >= 1) {
    return;
  }
  resize(compactContentSize(size()));
  // Recorded and synced right away, so the sizing is never repeated for this user.
  defaults->setValue(QLatin1String(kCompactLayoutKey), 1);
  defaults->sync();
}

}  // namespace quellmar
