// SPDX-License-Identifier: GPL-3.0-or-later
// quellmar: the application locker for the Linux desktop.
//
//   quellmar               starts Quellmar, or brings the running one's window forward
//   quellmar --background  starts Quellmar with its tray icon only (the login autostart)
//   quellmar --lock-all    asks the running Quellmar to lock every protected app now
//   quellmar --version | --help
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QFileInfo>
#include <QMessageBox>
#include <QPlatformSurfaceEvent>
#include <QTextStream>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "QuellmarVersion.h"

#include "app/MainWindow.h"
#include "app/QuellmarAppDelegate.h"
#include "dbus/QuellmarBusService.h"
#include "desktop/DesktopBackend.h"
#include "desktop/DesktopSession.h"
#include "services/DisplayShieldController.h"
#include "services/InstalledAppCatalog.h"
#include "services/QuellmarRuntime.h"
#include "services/SystemAuthenticator.h"
#include "services/SystemEventMonitor.h"
#include "services/shield/ShieldWindowSystem.h"
#include "tasks/QtTaskLoop.h"
#include "text/QtTranslation.h"
#include "ui/ColorSchemePalette.h"
#include "ui/tray/QuellmarMenu.h"

namespace {

using namespace quellmar;

void complain(const QString& message) {
  QTextStream(stderr) << "quellmar: " << message << '\n';
}

int runQuellmar(QApplication& app, const DesktopSession& session, bool background) {
  QDBusConnection sessionBus = QDBusConnection::sessionBus();
  if (!sessionBus.isConnected()) {
    complain(QStringLiteral("there is no session bus; Quellmar runs inside a desktop session."));
    return 1;
  }
  QuellmarBusService busService(sessionBus);
  if (!busService.publish()) {
    // One Quellmar per session: the running one shows its window instead. A second start in
    // the background (a repeated login autostart) has nothing to show.
    if (background) {
      return 0;
    }
    if (auto error = callRunningQuellmar(sessionBus, QStringLiteral("ShowMainWindow"))) {
      complain(*error);
      return 1;
    }
    return 0;
  }

  QtTaskLoop loop;
  std::string backendError;
  // Declared before everything that holds its services, so it goes last.
  auto backend = makeDesktopBackend(session, loop, sessionBus, backendError);
  if (!backend) {
    complain(QString::fromStdString(backendError));
    return 1;
  }
  ShieldWindowSystem::install(backend->shieldWindowSystem());

  QDBusConnection systemBus = QDBusConnection::systemBus();
  SystemEventMonitor systemEvents(systemBus, sessionBus, loop,
                                  SystemEventMonitor::optionsFromEnvironment());
  systemEvents.watchScreens();
  systemEvents.start();

  QuellmarRuntime::Services services;
  services.loop = &loop;
  services.uptime = &QtTaskLoop::bootClockSeconds;
  services.workspace = &backend->workspace();
  services.systemEvents = &systemEvents;
  services.protectionUnavailable = backend->protectionUnavailable();
  DesktopBackend* desktop = backend.get();
  services.makeCatalog = [desktop] {
    return std::make_unique<InstalledAppCatalog>(
        [desktop] { return desktop->runningForCatalog(); });
  };
  services.makeAuthenticator = [systemBus] {
    return std::make_shared<SystemAuthenticator>(systemBus);
  };
  services.makeApplications = [desktop] { return desktop->applications(); };
  services.makeShield = [desktop]() -> std::shared_ptr<ShieldPresenting> {
    if (auto drawnByTheShell = desktop->makeShield()) {
      return drawnByTheShell;
    }
    return std::make_shared<DisplayShieldController>();
  };
  services.makeWindowMonitor = [desktop](QuellmarRuntime::MinimizeAction onMinimize) {
    return desktop->makeWindowMonitor(std::move(onMinimize));
  };
  auto runtime = QuellmarRuntime::create(std::move(services));
  AppLockCoordinator& coordinator = runtime->coordinator();

  auto delegate = std::make_shared<QuellmarAppDelegate>([] { QCoreApplication::quit(); });
  auto requestQuit = [weak = std::weak_ptr(delegate)] {
    if (auto self = weak.lock()) {
      self->requestQuit();
    }
  };
  // Before any window: the pages are built in the palette of the desktop's light or dark look.
  ui::ColorSchemePalette::shared().start();
  MainWindow mainWindow(runtime, requestQuit);
  delegate->setRuntime(runtime);
  delegate->setBeforeAuthenticatedQuit([desktop] { return desktop->standDownForQuit(); });
  // Without an agent or polkit a refused quit would look like nothing happened; on a bare window
  // manager that leaves only `kill`. Say why, where the owner is looking.
  delegate->setExplainRefusedQuit([&mainWindow](const std::string& why) {
    mainWindow.showAndActivate();
    auto* box = new QMessageBox(
        QMessageBox::Warning, QStringLiteral("Quellmar"),
        qtx("Quellmar keeps running, because quitting while protection is on needs your "
            "password."),
        QMessageBox::Ok, &mainWindow);
    box->setInformativeText(QString::fromStdString(why));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
  });

  ui::QuellmarMenuActions actions;
  actions.openMainWindow = [&mainWindow] { mainWindow.showAndActivate(); };
  actions.lockAllNow = [&coordinator] { coordinator.lockAllNow(); };
  actions.startStricterSession = [&coordinator] { coordinator.startStricterSession(); };
  actions.endStricterSession = [&coordinator, &loop] {
    spawn(loop, coordinator.endStricterSession());
  };
  actions.setProtection = [weak = std::weak_ptr(runtime)](bool on) {
    if (auto self = weak.lock()) {
      self->setProtection(on);
    }
  };
  actions.quit = requestQuit;
  ui::QuellmarTrayIcon tray(actions);
  // A session that cannot be protected never shows the coordinator's "Protection is on".
  auto menuState = [&runtime, &coordinator] {
    auto state = ui::QuellmarMenuState::of(coordinator);
    state.status = runtime->statusLine();
    return state;
  };
  tray.update(menuState());
  // A tray icon stays off the panel until shown; Qt docks it when a notification area appears.
  tray.icon().show();

  QuellmarBusService::Target target;
  target.status = [&runtime] { return QString::fromStdString(runtime->statusLine()); };
  target.isEnabled = [&coordinator] { return coordinator.configuration().isEnabled; };
  target.isLockOnEveryReturnActive = [&coordinator] {
    return coordinator.isStricterSessionActive();
  };
  target.lockAllNow = [&coordinator] { coordinator.lockAllNow(); };
  target.startLockOnEveryReturn = [&coordinator] { coordinator.startStricterSession(); };
  target.showMainWindow = [&mainWindow] { mainWindow.showAndActivate(); };
  target.hasProtectedApps = [&coordinator] { return !coordinator.configuration().apps.empty(); };
  target.canEditSettings = [&coordinator] { return coordinator.canEditSettings(); };
  busService.setTarget(std::move(target));

  // The shell's part of Quellmar (GNOME's extension) coming or going changes whether this
  // session is protected; its own menu's rows act as the tray's do.
  Connection protection =
      desktop->protectionChanged.connect([&runtime, desktop, &tray, &busService, &menuState] {
        runtime->setProtectionUnavailable(desktop->protectionUnavailable());
        tray.update(menuState());
        busService.publishChanges();
      });
  Connection shellMenu = desktop->menuRowRequested.connect([&actions](const std::string& row) {
    if (row == "turnOn" && actions.setProtection) {
      actions.setProtection(true);
    } else if (row == "turnOff" && actions.setProtection) {
      actions.setProtection(false);
    } else if (row == "endLockOnEveryReturn" && actions.endStricterSession) {
      actions.endStricterSession();
    } else if (row == "quit" && actions.quit) {
      actions.quit();
    }
  });

  // Both only read the coordinator, so they may follow it from inside its notification.
  Connection following = coordinator.changed.connect([&tray, &busService, &menuState](auto) {
    tray.update(menuState());
    busService.publishChanges();
  });
  // The status line also follows the window monitor (a KWin script that stopped, for one).
  Connection followingRuntime = runtime->changed.connect([&tray, &busService, &menuState] {
    tray.update(menuState());
    busService.publishChanges();
  });

  delegate->applicationDidFinishLaunching();
  if (!background) {
    mainWindow.showAndActivate();
  }
  const int status = app.exec();
  following.disconnect();
  followingRuntime.disconnect();
  protection.disconnect();
  shellMenu.disconnect();
  return status;
}

// What --help prints; written before any application object exists, so the executable's name is
// put in by hand.
QString helpText(const QCommandLineParser& parser, const char* argv0) {
  const QString name = argv0 ? QFileInfo(QString::fromLocal8Bit(argv0)).fileName() : QString();
  return parser.helpText().replace(QStringLiteral("<executable_name>"),
                                   name.isEmpty() ? QStringLiteral("quellmar") : name);
}

// The options QGuiApplication, QApplication and Qt's X11 platform take for themselves, and whether
// each takes a value.
QList<QCommandLineOption> qtOwnOptions() {
  QList<QCommandLineOption> options;
  for (const char* name :
       {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "geometry",
        "qwindowtitle", "title", "qwindowicon", "icon", "session", "display", "name", "visual",
        "style", "stylesheet", "qmljsdebugger"}) {
    options << QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("value"));
  }
  for (const char* name : {"reverse", "testability", "widgetcount", "nograb", "dograb"}) {
    options << QCommandLineOption(QString::fromLatin1(name));
  }
  for (QCommandLineOption& option : options) {
    option.setFlags(QCommandLineOption::HiddenFromHelp);
  }
  return options;
}

bool hasDisplay(const QCommandLineParser& parser) {
  // `-platform offscreen` and the like need no display server, `-display` names one.
  if (parser.isSet(QStringLiteral("platform")) || parser.isSet(QStringLiteral("display"))) {
    return true;
  }
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) {
      return true;
    }
  }
  return false;
}

// Gives every window of this process the desktop ID as the class of its WM_CLASS, which docks and
// task bars match against the desktop entry's StartupWMClass. Qt takes the class from the
// application name, and that name is also what screen readers announce, so it stays "Quellmar"
// and the class is set here, as each window is created and before it is mapped.
class DesktopWindowClass final : public QObject {
 public:
  explicit DesktopWindowClass(xcb_connection_t* connection) : connection_(connection) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::PlatformSurface && watched->isWindowType() &&
        static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
            QPlatformSurfaceEvent::SurfaceCreated) {
      static constexpr char kClass[] = "quellmar\0io.quellmar.Quellmar";
      xcb_icccm_set_wm_class(connection_,
                             static_cast<xcb_window_t>(static_cast<QWindow*>(watched)->winId()),
                             sizeof(kClass), kClass);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  xcb_connection_t* connection_;
};

}  // namespace

int main(int argc, char** argv) {
  const DesktopSession session = DesktopSession::fromProcessEnvironment();
  if (session.isWayland()) {
    // Quellmar's own windows are Wayland windows there; through XWayland the compositor would
    // see the shield as a foreign X11 window.
    qputenv("QT_QPA_PLATFORM", "wayland");
  }
  // The desktop file name is the Wayland app id, the desktop ID; on X11 DesktopWindowClass puts
  // the same into WM_CLASS.
  QCoreApplication::setApplicationName(QStringLiteral("Quellmar"));
  QCoreApplication::setApplicationVersion(QString::fromLatin1(kQuellmarVersion));
  QGuiApplication::setDesktopFileName(QStringLiteral("io.quellmar.Quellmar"));

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Keeps chosen apps private: a protected app is hidden and covered until the "
                     "system's authentication confirms its owner."));
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  const QCommandLineOption lockAll(QStringLiteral("lock-all"),
                                   QStringLiteral("Lock every protected app in the running "
                                                  "Quellmar now."));
  const QCommandLineOption background(
      QStringLiteral("background"),
      QStringLiteral("Start with the tray icon only; the main window stays closed."));
  parser.addOption(lockAll);
  parser.addOption(background);

  // Qt's own options (-platform, -style, …) are QApplication's to take out of the arguments;
  // known here, they are no error before it has, and they never show in --help.
  for (const QCommandLineOption& option : qtOwnOptions()) {
    parser.addOption(option);
  }
  // Everything is parsed before a GUI application exists: --help, --version and --lock-all need
  // no display, and an unknown option is named as such whether or not there is one.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  QStringList arguments;
  for (int i = 0; i < argc; ++i) {
    arguments << QString::fromLocal8Bit(argv[i]);
  }
  if (!parser.parse(arguments)) {
    QString error = parser.errorText();
    if (!error.isEmpty()) {
      error[0] = error[0].toLower();  // "unknown option …", as the other messages start
    }
    complain(error + QStringLiteral(" See 'quellmar --help'."));
    return 1;
  }
  if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
    QTextStream(stdout) << helpText(parser, argc > 0 ? argv[0] : nullptr);
    return 0;
  }
  if (parser.isSet(version)) {
    QTextStream(stdout) << "quellmar " << kQuellmarVersion << '\n';
    return 0;
  }
  if (!parser.positionalArguments().isEmpty()) {
    complain(QStringLiteral("unexpected argument '%1'. See 'quellmar --help'.")
                 .arg(parser.positionalArguments().constFirst()));
    return 1;
  }
  if (parser.isSet(lockAll)) {
    QCoreApplication app(argc, argv);
    if (auto error =
            callRunningQuellmar(QDBusConnection::sessionBus(), QStringLiteral("LockAllNow"))) {
      complain(*error);
      return 1;
    }
    return 0;
  }
  if (!hasDisplay(parser)) {
    complain(QStringLiteral("there is no display; Quellmar runs inside a desktop session."));
    return 1;
  }

  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  installTranslations(app);
  std::unique_ptr<DesktopWindowClass> windowClass;
  if (auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>()) {
    windowClass = std::make_unique<DesktopWindowClass>(x11->connection());
    app.installEventFilter(windowClass.get());
  }
  return runQuellmar(app, session, parser.isSet(background));
}
