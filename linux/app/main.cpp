// SPDX-License-Identifier: GPL-3.0-or-later
// quellmar: the application locker for the X11 desktop.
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
#include "services/AppWindowMonitor.h"
#include "services/DisplayShieldController.h"
#include "services/InstalledAppCatalog.h"
#include "services/QuellmarRuntime.h"
#include "services/RunningApplicationController.h"
#include "services/SystemAuthenticator.h"
#include "services/SystemEventMonitor.h"
#include "services/X11RuntimeWindowMonitor.h"
#include "services/X11RuntimeWorkspace.h"
#include "tasks/QtTaskLoop.h"
#include "text/QtTranslation.h"
#include "ui/tray/QuellmarMenu.h"
#include "x11/ClientWindowWatcher.h"
#include "x11/XcbConnection.h"

namespace {

using namespace quellmar;

void complain(const QString& message) {
  QTextStream(stderr) << "quellmar: " << message << '\n';
}

// The running applications as the catalog lists them beside the installed entries.
std::vector<RunningRegularApplication> runningForCatalog(RunningApplicationController& controller) {
  std::vector<RunningRegularApplication> running;
  for (const auto& application : controller.runningApplications()) {
    if (application.isRegular() && application.identifier) {
      running.push_back({application.identifier, std::nullopt});
    }
  }
  return running;
}

int runQuellmar(QApplication& app) {
  QDBusConnection session = QDBusConnection::sessionBus();
  if (!session.isConnected()) {
    complain(qtx("there is no session bus; Quellmar runs inside a desktop session."));
    return 1;
  }
  QuellmarBusService busService(session);
  if (!busService.publish()) {
    // One Quellmar per session: the running one shows its window instead.
    if (auto error = callRunningQuellmar(session, QStringLiteral("ShowMainWindow"))) {
      complain(*error);
      return 1;
    }
    return 0;
  }

  QtTaskLoop loop;
  auto connection = XcbConnection::open();
  if (!connection) {
    complain(qtx("could not reach the X server, or it lacks what Quellmar needs."));
    return 1;
  }
  ClientWindowWatcher windows(*connection);
  auto applications = std::make_shared<RunningApplicationController>(*connection, windows);
  X11RuntimeWorkspace workspace(*applications, loop);

  QDBusConnection systemBus = QDBusConnection::systemBus();
  SystemEventMonitor systemEvents(systemBus, session, loop,
                                  SystemEventMonitor::optionsFromEnvironment());
  systemEvents.watchScreens();
  systemEvents.start();

  QuellmarRuntime::Services services;
  services.loop = &loop;
  services.uptime = &QtTaskLoop::bootClockSeconds;
  services.workspace = &workspace;
  services.systemEvents = &systemEvents;
  services.makeCatalog = [applications] {
    return std::make_unique<InstalledAppCatalog>([weak = std::weak_ptr(applications)] {
      auto controller = weak.lock();
      return controller ? runningForCatalog(*controller) : std::vector<RunningRegularApplication>{};
    });
  };
  services.makeAuthenticator = [systemBus] {
    return std::make_shared<SystemAuthenticator>(systemBus);
  };
  services.makeApplications = [applications] { return applications; };
  services.makeShield = [] { return std::make_shared<DisplayShieldController>(); };
  services.makeWindowMonitor = [&connection, &windows,
                                applications](QuellmarRuntime::MinimizeAction onMinimize) {
    return std::make_unique<X11RuntimeWindowMonitor>(std::make_unique<AppWindowMonitor>(
        *connection, windows, *applications, std::move(onMinimize)));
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
  tray.update(ui::QuellmarMenuState::of(coordinator));
  // A tray icon stays off the panel until shown; Qt docks it when a notification area appears.
  tray.icon().show();

  QuellmarBusService::Target target;
  target.status = [&coordinator] { return QString::fromStdString(coordinator.status()); };
  target.isEnabled = [&coordinator] { return coordinator.configuration().isEnabled; };
  target.isLockOnEveryReturnActive = [&coordinator] {
    return coordinator.isStricterSessionActive();
  };
  target.lockAllNow = [&coordinator] { coordinator.lockAllNow(); };
  target.startLockOnEveryReturn = [&coordinator] { coordinator.startStricterSession(); };
  target.showMainWindow = [&mainWindow] { mainWindow.showAndActivate(); };
  busService.setTarget(std::move(target));

  // Both only read the coordinator, so they may follow it from inside its notification.
  Connection following = coordinator.changed.connect([&tray, &busService, &coordinator](auto) {
    tray.update(ui::QuellmarMenuState::of(coordinator));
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
  QGuiApplication::setDesktopFileName(QStringLiteral("io.quellmar.Quellmar"));
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quellmar"));
  QApplication::setQuitOnLastWindowClosed(false);
  installTranslations(app);

  QCommandLineParser parser;
  parser.setApplicationDescription(qtx("Locks chosen applications behind your login."));
  parser.addHelpOption();
  const QCommandLineOption lockAll(QStringLiteral("lock-all"),
                                   qtx("Lock every protected app in the running Quellmar now."));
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
  return runQuellmar(app);
}
