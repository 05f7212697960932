// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/QuellmarRuntime.h"

#include <algorithm>

#include <unistd.h>

#include <QFileInfo>
#include <unordered_set>
#include <utility>

#include "model/SupportedApplication.h"
#include "notifications/LockedAppOfProcess.h"
#include "process/ProcessInfo.h"
#include "services/EssentialApplications.h"
#include "services/InstalledAppCatalog.h"
#include "services/SystemEventMonitor.h"
#include "text/QtTranslation.h"

namespace quellmar {

std::shared_ptr<QuellmarRuntime> QuellmarRuntime::create(Services services) {
  std::shared_ptr<QuellmarRuntime> runtime(new QuellmarRuntime(std::move(services)));
  runtime->construct();
  return runtime;
}

QuellmarRuntime::QuellmarRuntime(Services services) : services_(std::move(services)) {
  if (!services_.uptime) {
    TaskLoop* loop = services_.loop;
    services_.uptime = [loop] { return loop->now(); };
  }
  if (!services_.launch) {
    services_.launch = &InstalledAppCatalog::launch;
  }
  if (services_.ownProcessIdentifier == 0) {
    services_.ownProcessIdentifier = static_cast<std::int32_t>(::getpid());
  }
}

QuellmarRuntime::~QuellmarRuntime() = default;

void QuellmarRuntime::construct() {
  // 1. The catalog first; nothing published yet.
  catalog_ =
      services_.makeCatalog ? services_.makeCatalog() : std::make_unique<InstalledAppCatalog>();

  // 2. The store at its location.
  store_ = std::make_shared<ProtectionStore>(
      services_.settingsFile.value_or(ProtectionStore::defaultFilePath()));

  // 3. The settings. A file that cannot be used leaves protection off with no apps, and the file
  //    as it is: the store is still handed over, but the interface refuses changes while the
  //    error stands, so nothing overwrites what the user may want to recover.
  ProtectionConfiguration configuration = defaultConfiguration();
  if (auto loaded = store_->load()) {
    configuration = std::move(loaded).value();
  } else {
    configurationError_ = qtx(kConfigurationErrorText).toStdString();
  }

  // 4. The services.
  auto authenticator = services_.makeAuthenticator();
  auto applications = services_.makeApplications();
  auto shield = services_.makeShield();

  // 5. The coordinator, on the clock that keeps counting across suspend. An essential app (a
  //    terminal, the authentication agent) a settings file still lists is never locked, whether
  //    it is known by its ID or only by its entry's categories.
  coordinator_ = AppLockCoordinator::create(std::move(configuration), std::move(authenticator),
                                            std::move(applications), std::move(shield), store_,
                                            *services_.loop, services_.uptime, &isProtectable);

  // 6. The window monitor; a minimize reaches the coordinator as long as it exists.
  std::weak_ptr<AppLockCoordinator> weakCoordinator = coordinator_;
  windowMonitor_ = services_.makeWindowMonitor([weakCoordinator](const AppLockTarget& target) {
    if (auto coordinator = weakCoordinator.lock()) {
      coordinator->handleMinimize(target);
    }
  });
  enforcementSubscription_ = windowMonitor_->enforcementChanged.connect([this] { changed.emit(); });

  // 6b. Notifications of locked apps, judged against the same locks as their windows.
  if (services_.makeNotificationGuard) {
    std::weak_ptr<QuellmarRuntime> weak = weak_from_this();
    notificationGuard_ =
        services_.makeNotificationGuard([weak](std::int32_t pid) -> std::optional<std::string> {
          if (auto self = weak.lock()) {
            return self->lockedAppOfProcess(pid);
          }
          return std::nullopt;
        });
  }

  // 7. (Interface previews do not exist here.) 8. Observe, subscribe, and sweep once.
  observe();
  subscribe();
  spawn(*services_.loop, startupSweep(weak_from_this()));
}

Task<void> QuellmarRuntime::startupSweep(std::weak_ptr<QuellmarRuntime> weak) {
  if (auto self = weak.lock()) {
    self->reconcileRunningApps();
  }
  co_return;
}

void QuellmarRuntime::observe() {
  std::weak_ptr<QuellmarRuntime> weak = weak_from_this();
  auto with = [weak](void (*work)(QuellmarRuntime&)) {
    return [weak, work](auto&&...) {
      if (auto self = weak.lock()) {
        work(*self);
      }
    };
  };
  auto lockForSystemEvent = [](QuellmarRuntime& self) { self.coordinator_->lockForSystemEvent(); };
  auto reconcile = [](QuellmarRuntime& self) { self.reconcileRunningApps(); };

  // The order matters only when several arrive at once; it is the order the events are judged in.
  if (RuntimeWorkspace* workspace = services_.workspace) {
    workspaceTokens_.push_back(workspace->didActivate.connect(
        with([](QuellmarRuntime& self) { self.reportFrontmostApplication(); })));
    workspaceTokens_.push_back(workspace->didUnhide.connect([weak](const AppLockTarget& target) {
      if (auto self = weak.lock(); self && target.isUsable()) {
        self->coordinator_->handleUnhide(target);
      }
    }));
    // Restored on its way to the front: judged as the frontmost application, as an unhide of the
    // app in front is, so a locked one gets its shield and prompt instead of a silent hide.
    workspaceTokens_.push_back(
        workspace->didUnhideToFront.connect([weak](const AppLockTarget& target) {
          if (auto self = weak.lock(); self && target.isUsable()) {
            self->refreshWindowMonitor();
            self->coordinator_->handleActivation(target, false);
          }
        }));
    workspaceTokens_.push_back(workspace->didLaunch.connect(with(reconcile)));
    workspaceTokens_.push_back(
        workspace->didTerminate.connect([weak](const std::optional<AppLockTarget>& target) {
          auto self = weak.lock();
          if (!self || !target) {
            return;
          }
          self->coordinator_->handleTermination(*target);
          self->refreshWindowMonitor();
        }));
  }
  if (SystemEventMonitor* events = services_.systemEvents) {
    // The sleep waits while the slot runs: hiding is finished (or has failed and been recorded)
    // when it returns, and only then may the machine suspend.
    systemTokens_.push_back(
        events->willSleep.connect([weak](const SystemEventMonitor::SleepHold& hold) {
          if (auto self = weak.lock()) {
            self->coordinator_->lockForSystemEvent();
            // The hides answer through the loop: the sleep waits until they have.
            self->coordinator_->whenHidesSettled([hold] {});
          }
        }));
    systemTokens_.push_back(events->sessionDidResignActive.connect(with(lockForSystemEvent)));
    systemTokens_.push_back(events->didWake.connect(with(reconcile)));
    systemTokens_.push_back(events->sessionDidBecomeActive.connect(with(reconcile)));
    systemTokens_.push_back(events->screenLocked.connect(with(lockForSystemEvent)));
    systemTokens_.push_back(events->screenUnlocked.connect(with(reconcile)));
    systemTokens_.push_back(events->screenParametersChanged.connect(with([](QuellmarRuntime& self) {
      self.coordinator_->lockForSystemEvent();
      // Until the window manager has carried out the hides just asked for, it still names the
      // app being hidden as the active one: judged now, that app would look as if the owner had
      // come back to it, and would get its shield and a prompt the owner never asked for. What
      // is in front once the hides have answered is what the owner sees; an app that refused to
      // hide is covered on its answer.
      std::weak_ptr<QuellmarRuntime> weak = self.weak_from_this();
      self.coordinator_->whenHidesSettled([weak] {
        if (auto settled = weak.lock()) {
          settled->reportFrontmostApplication();
        }
      });
    })));
  }
}

void QuellmarRuntime::subscribe() {
  std::weak_ptr<QuellmarRuntime> weak = weak_from_this();
  // A desktop that enforces locks itself hears of every change before the coordinator goes on to
  // hide or bring forward what the change concerns: the slot runs inside the assignment.
  lockedSubscription_ = coordinator_->changed.connect([weak](CoordinatorProperty property) {
    if (property == CoordinatorProperty::configuration ||
        property == CoordinatorProperty::sessions ||
        property == CoordinatorProperty::pendingTarget ||
        property == CoordinatorProperty::isStricterSessionActive) {
      if (auto self = weak.lock()) {
        self->publishLockedApplications();
      }
    }
  });
  publishLockedApplications();
  configurationSubscription_ = coordinator_->changed.connect([weak](CoordinatorProperty property) {
    if (property != CoordinatorProperty::configuration &&
        property != CoordinatorProperty::isStricterSessionActive) {
      return;
    }
    if (auto self = weak.lock()) {
      self->tellWorkspaceWhatIsProtected();
      self->refreshWindowMonitor(self->coordinator_->configuration(),
                                 self->coordinator_->isStricterSessionActive());
    }
  });
  tellWorkspaceWhatIsProtected();
  refreshWindowMonitor(coordinator_->configuration(), coordinator_->isStricterSessionActive());
}

void QuellmarRuntime::publishLockedApplications() {
  if (!services_.workspace) {
    return;
  }
  auto locked = coordinator_->lockedApplications();
  if (lastLocked_ == locked) {
    return;
  }
  lastLocked_ = locked;
  services_.workspace->setLockedApplications(locked);
  if (notificationGuard_) {
    notificationGuard_->lockedAppsChanged();
  }
}

std::optional<std::string> QuellmarRuntime::lockedAppOfProcess(std::int32_t pid) {
  if (!services_.workspace || pid == services_.ownProcessIdentifier) {
    return std::nullopt;
  }
  return quellmar::lockedAppOfProcess(pid, services_.workspace->runningRegularTargets(),
                                      coordinator_->lockedApplications(), &parentProcessIdentifier);
}

void QuellmarRuntime::setProtectionUnavailable(std::optional<std::string> notice) {
  if (notice == services_.protectionUnavailable) {
    return;
  }
  services_.protectionUnavailable = std::move(notice);
  changed.emit();
}

std::string QuellmarRuntime::statusLine() const {
  if (services_.protectionUnavailable) {
    return qtx(kUnavailableStatusText).toStdString();
  }
  // A monitor that is not enforcing anything right now is said plainly, whatever the
  // coordinator would say: an app's "is unlocked" is true, its "is locked" would not be.
  if (coordinator_->configuration().isEnabled) {
    if (auto problem = windowMonitor_->enforcementProblem()) {
      return *problem;
    }
  }
  return coordinator_->status();
}

bool QuellmarRuntime::isProtectable(const std::string& bundleIdentifier) {
  return isProtectableBundleIdentifier(bundleIdentifier) &&
         !installedEssentialRole(bundleIdentifier);
}

void QuellmarRuntime::tellWorkspaceWhatIsProtected() {
  if (!services_.workspace) {
    return;
  }
  std::unordered_set<std::string> identifiers;
  for (const auto& app : coordinator_->configuration().apps) {
    if (isProtectable(app.bundleIdentifier)) {
      identifiers.insert(app.bundleIdentifier);
    }
  }
  services_.workspace->setProtectedIdentifiers(std::move(identifiers));
}

void QuellmarRuntime::reportFrontmostApplication() {
  refreshWindowMonitor();
  if (!services_.workspace) {
    return;
  }
  const auto front = services_.workspace->frontmostApplication();
  if (!front || !front->isRegular) {
    return;
  }
  const bool isOwnApp = front->processIdentifier == services_.ownProcessIdentifier;
  std::optional<AppLockTarget> target = isOwnApp ? std::nullopt : front->target;
  if (target) {
    // It came forward by itself; the request is answered.
    takeRequestedOpen(target);
  }
  coordinator_->handleActivation(target, isOwnApp);
}

std::optional<AppLockTarget> QuellmarRuntime::takeRequestedOpen(
    const std::optional<AppLockTarget>& candidate) {
  if (!openRequest_) {
    return std::nullopt;
  }
  if (services_.uptime() > openRequest_->until) {
    openRequest_.reset();
    return std::nullopt;
  }
  const auto isNewProcess = [this](const AppLockTarget& target) {
    const auto& before = openRequest_->runningBefore;
    return target.bundleIdentifier == openRequest_->bundleIdentifier &&
           std::find(before.begin(), before.end(), target.processIdentifier) == before.end();
  };
  std::optional<AppLockTarget> found;
  if (candidate) {
    if (isNewProcess(*candidate)) {
      found = candidate;
    }
  } else if (services_.workspace) {
    // The newest process of the app, if one started since the request.
    for (auto& target : services_.workspace->runningRegularTargets()) {
      if (isNewProcess(target)) {
        found = std::move(target);
      }
    }
  }
  if (found) {
    openRequest_.reset();
  }
  return found;
}

std::optional<AppLockTarget> QuellmarRuntime::frontmostLockTarget() {
  if (!services_.workspace) {
    return std::nullopt;
  }
  const auto front = services_.workspace->frontmostApplication();
  if (!front || !front->isRegular || front->processIdentifier == services_.ownProcessIdentifier) {
    return std::nullopt;
  }
  return front->target;
}

void QuellmarRuntime::reconcileRunningApps() {
  auto opened = takeRequestedOpen();
  if (opened && coordinator_->configuration().isEnabled &&
      coordinator_->protectedApp(opened->bundleIdentifier)) {
    // The app the owner asked for is judged as coming to the front, whatever the window
    // manager did with its window: the shield and one prompt, never a silent hide. The window
    // that does hold the focus is left alone until it reports itself.
    refreshWindowMonitor();
    coordinator_->hideLockedApps(opened);
    coordinator_->handleActivation(opened, false);
    return;
  }
  coordinator_->hideLockedApps(frontmostLockTarget());
  reportFrontmostApplication();
}

void QuellmarRuntime::refreshWindowMonitor(
    const std::optional<ProtectionConfiguration>& configuration, std::optional<bool> stricter) {
  if (!windowMonitor_) {
    return;
  }
  const ProtectionConfiguration& config =
      configuration ? *configuration : coordinator_->configuration();
  if (!config.isEnabled) {
    windowMonitor_->stopAll();
    return;
  }
  const bool isStricter = stricter.value_or(coordinator_->isStricterSessionActive());
  std::unordered_set<std::string> watched;
  for (const auto& app : config.apps) {
    if (isStricter || app.rule == AppRelockRule::whenYouLeave ||
        app.rule == AppRelockRule::fiveMinutesAfterLeaving) {
      watched.insert(app.bundleIdentifier);
    }
  }
  std::vector<AppLockTarget> targets;
  if (services_.workspace) {
    for (auto& target : services_.workspace->runningRegularTargets()) {
      if (watched.count(target.bundleIdentifier) && isProtectable(target.bundleIdentifier)) {
        targets.push_back(std::move(target));
      }
    }
  }
  windowMonitor_->watch(targets);
}

void QuellmarRuntime::openApp(const std::string& bundleIdentifier) {
  std::optional<QUrl> selected;
  if (auto app = coordinator_->protectedApp(bundleIdentifier); app && app->selectedLocation) {
    selected = QUrl(QString::fromStdString(*app->selectedLocation));
  }
  const auto location = catalog_->resolveLocation(bundleIdentifier, selected);
  if (!location || !location->isLocalFile() || !QFileInfo::exists(location->toLocalFile())) {
    setOperationError(qtx(kNotInstalledText).toStdString());
    return;
  }
  // The app's window becoming active reaches the coordinator through the workspace like any
  // other activation, and is locked or let through there. A window manager may still keep a
  // newly started app behind (focus stealing prevention, no startup notification): the owner
  // asked for it, so its first window counts as coming to the front all the same.
  std::vector<std::int32_t> runningBefore;
  if (services_.workspace) {
    for (const auto& target : services_.workspace->runningRegularTargets()) {
      if (target.bundleIdentifier == bundleIdentifier) {
        runningBefore.push_back(target.processIdentifier);
      }
    }
  }
  openRequest_ = OpenRequest{bundleIdentifier, services_.uptime() + kOpenRequestSeconds,
                             std::move(runningBefore)};
  if (!services_.launch(*location)) {
    openRequest_.reset();
    std::weak_ptr<QuellmarRuntime> weak = weak_from_this();
    services_.loop->post([weak] {
      if (auto self = weak.lock()) {
        self->setOperationError(qtx(kOpenFailedText).toStdString());
      }
    });
  }
}

void QuellmarRuntime::setProtection(bool on) {
  if (configurationError_) {
    return;
  }
  if (on) {
    coordinator_->enableProtection(frontmostLockTarget());
    return;
  }
  // The menu returns at once; the change (and its prompt) runs as its own task.
  spawn(*services_.loop, coordinator_->disableProtection());
}

void QuellmarRuntime::clearOperationError() {
  setOperationError(std::nullopt);
}

void QuellmarRuntime::setOperationError(std::optional<std::string> error) {
  operationError_ = std::move(error);
  changed.emit();
}

void QuellmarRuntime::setSettingsRequested(bool requested) {
  settingsRequested_ = requested;
  changed.emit();
}

}  // namespace quellmar
