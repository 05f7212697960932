// SPDX-License-Identifier: GPL-3.0-or-later
// quellmar: the application locker for the Linux desktop.
//
//   quellmar             starts Quellmar, or brings the running one's window forward
//   quellmar --lock-all  asks the running Quellmar to lock every protected app now
#include <unistd.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QTextStream>
#include <cstdio>
#include <memory>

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
#include "ui/tray/QuellmarMenu.h"

namespace {

using namespace quellmar;

void complain(const QString& message) {
  QTextStream(stderr) << "quellmar: " << message << '\n';
}

int runQuellmar(QApplication& app, const DesktopSession& session) {
  QDBusConnection sessionBus = QDBusConnection::sessionBus();
  if (!sessionBus.isConnected()) {
    complain(QStringLiteral("there is no session bus; Quellmar runs inside a desktop session."));
    return 1;
  }
  QuellmarBusService busService(sessionBus);
  if (!busService.publish()) {
    // One Quellmar per session: the running one shows its window instead.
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
  services.makeShield = [] { return std::make_shared<DisplayShieldController>(); };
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
  MainWindow mainWindow(runtime, requestQuit);
  delegate->setRuntime(runtime);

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
  busService.setTarget(std::move(target));

  // Both only read the coordinator, so they may follow it from inside its notification.
  Connection following = coordinator.changed.connect([&tray, &busService, &menuState](auto) {
    tray.update(menuState());
    busService.publishChanges();
  });

  delegate->applicationDidFinishLaunching();
  mainWindow.showAndActivate();
  const int status = app.exec();
  following.disconnect();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const DesktopSession session = DesktopSession::fromProcessEnvironment();
  if (session.isWayland()) {
    // Quellmar's own windows are Wayland windows there; through XWayland the compositor would
    // see the shield as a foreign X11 window.
    qputenv("QT_QPA_PLATFORM", "wayland");
  }
  QGuiApplication::setDesktopFileName(QStringLiteral("io.quellmar.Quellmar"));
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quellmar"));
  QApplication::setQuitOnLastWindowClosed(false);

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Locks chosen applications behind your login."));
  parser.addHelpOption();
  const QCommandLineOption lockAll(QStringLiteral("lock-all"),
                                   QStringLiteral("Lock every protected app in the running "
                                                  "Quellmar now."));
  parser.addOption(lockAll);
  parser.process(app);

  if (parser.isSet(lockAll)) {
    if (auto error =
            callRunningQuellmar(QDBusConnection::sessionBus(), QStringLiteral("LockAllNow"))) {
      complain(*error);
      return 1;
    }
    return 0;
  }
  return runQuellmar(app, session);
}
