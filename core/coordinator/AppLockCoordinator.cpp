// SPDX-License-Identifier: GPL-3.0-or-later
#include "coordinator/AppLockCoordinator.h"

#include <utility>

namespace quellmar {

std::shared_ptr<AppLockCoordinator> AppLockCoordinator::create(
    ProtectionConfiguration configuration, std::shared_ptr<SystemAuthenticating> authenticator,
    std::shared_ptr<ProtectedApplicationControlling> applications,
    std::shared_ptr<ShieldPresenting> shield, std::shared_ptr<ProtectionStoring> store,
    TaskLoop& loop, UptimeFunction uptime) {
  Services services{std::move(authenticator), std::move(applications), std::move(shield),
                    std::move(store)};
  // The constructor is private so that every coordinator is shared-owned: its tasks and the
  // shield's buttons reach it through weak_from_this().
  return std::shared_ptr<AppLockCoordinator>(new AppLockCoordinator(
      std::move(configuration), std::move(services), loop, std::move(uptime)));
}

AppLockCoordinator::AppLockCoordinator(ProtectionConfiguration configuration, Services services,
                                       TaskLoop& loop, UptimeFunction uptime)
    : configuration_(std::move(configuration)),
      services_(std::move(services)),
      loop_(loop),
      uptime_(std::move(uptime)) {
  status_ = configuration_.isEnabled ? "Protection is on" : "Protection is off";
}

AppLockCoordinator::~AppLockCoordinator() {
  // The tasks would notice the coordinator is gone; cancelling also ends the expiry sleep now
  // instead of leaving a timer behind.
  if (authenticationTask_) {
    authenticationTask_->cancel();
  }
  if (expiryTask_) {
    expiryTask_->cancel();
  }
}

// ---- Derived values ----

bool AppLockCoordinator::canEditSettings() const {
  return !pendingTarget_ && !isChangingProtection_;
}

const ProtectedApp* AppLockCoordinator::findApp(const std::string& bundleIdentifier) const {
  for (const auto& app : configuration_.apps) {
    if (app.bundleIdentifier == bundleIdentifier) {
      return &app;
    }
  }
  return nullptr;
}

std::optional<ProtectedApp> AppLockCoordinator::protectedApp(
    const std::string& bundleIdentifier) const {
  if (const ProtectedApp* app = findApp(bundleIdentifier)) {
    return *app;
  }
  return std::nullopt;
}

std::optional<AppRelockRule> AppLockCoordinator::effectiveRule(const AppLockTarget& target) const {
  const ProtectedApp* app = findApp(target.bundleIdentifier);
  if (!app) {
    return std::nullopt;
  }
  if (isStricterSessionActive_) {
    return AppRelockRule::whenYouLeave;
  }
  return app->rule;
}

AppAccessState AppLockCoordinator::accessState(const std::string& bundleIdentifier) const {
  if (!configuration_.isEnabled) {
    return AppAccessState::protectionOff();
  }
  if (!findApp(bundleIdentifier)) {
    return AppAccessState::locked();
  }
  if (openingTarget_ && openingTarget_->bundleIdentifier == bundleIdentifier) {
    return AppAccessState::opening();
  }
  if (pendingTarget_ && pendingTarget_->bundleIdentifier == bundleIdentifier && isAuthenticating_) {
    return AppAccessState::authenticating();
  }
  auto snapshot = sessions_.sessionSnapshot(bundleIdentifier, uptime_());
  if (snapshot && services_.applications->isRunning(snapshot->target)) {
    if (snapshot->expiry) {
      return AppAccessState::untilDeadline(*snapshot->expiry);
    }
    switch (snapshot->rule) {
      case AppRelockRule::whenYouLeave:
        return AppAccessState::untilLeave();
      case AppRelockRule::fiveMinutesAfterLeaving:
        return AppAccessState::afterLeaving();
      case AppRelockRule::never:
        return AppAccessState::untilManualLock();
      case AppRelockRule::fiveMinutesAfterUnlock:
      case AppRelockRule::fifteenMinutesAfterUnlock:
        return AppAccessState::locked();
    }
  }
  return AppAccessState::locked();
}

std::string AppLockCoordinator::displayNameOr(const std::string& bundleIdentifier,
                                              const char* fallback) const {
  const ProtectedApp* app = findApp(bundleIdentifier);
  return app ? app->displayName : std::string(fallback);
}

// ---- Application events ----

bool AppLockCoordinator::hideTarget(const AppLockTarget& target) {
  auto& applications = *services_.applications;
  if (!applications.isRunning(target) || applications.hide(target)) {
    eraseHideFailure(target);
    return true;
  }
  insertHideFailure(target);
  return false;
}

void AppLockCoordinator::handleActivation(const std::optional<AppLockTarget>& target,
                                          bool isOwnApp) {
  if (openingTarget_) {
    if (!target) {
      return;
    }
    if (*target == *openingTarget_) {
      const bool unlocked = sessions_.isUnlocked(*target, uptime_());
      sessionsChanged();
      if (unlocked) {
        // The app being opened has arrived; the authentication task finishes the job.
        frontmostTarget_ = target;
        return;
      }
      // Its grant lapsed while it was being opened (a clock refused, a deadline passed): it
      // must not arrive uncovered, so the opening is dropped and it is judged afresh below.
      cancelPendingUnlock();
    } else if (isOwnApp || !findApp(target->bundleIdentifier)) {
      return;
    } else {
      // A different protected app came forward: the opening one is revoked and hidden.
      cancelPendingUnlock();
    }
  }
  if (frontmostTarget_ && frontmostTarget_ != target) {
    const AppLockTarget left = *frontmostTarget_;
    handleLeave(left);
  }
  frontmostTarget_ = target;
  if (target) {
    lockIfNeeded(*target);
  }
}

void AppLockCoordinator::lockIfNeeded(const AppLockTarget& target) {
  if (!configuration_.isEnabled || !findApp(target.bundleIdentifier) ||
      !services_.applications->isRunning(target)) {
    return;
  }
  frontmostTarget_ = target;

  const bool unlocked = sessions_.isUnlocked(target, uptime_());
  sessionsChanged();
  if (unlocked) {
    sessions_.noteReturn(target, uptime_());
    sessionsChanged();
    scheduleExpiry();
    return;
  }

  if (pendingTarget_ == target && openingTarget_ != target) {
    // Its shield is already up and its attempt keeps running. (A target being opened has no
    // shield any more; without its grant it is locked afresh below.)
    hideTarget(target);
    return;
  }

  cancelPendingUnlock();
  settingsGeneration_.reset();
  setIsChangingProtection(false);
  setPendingTarget(target);
  if (!gate_.begin(target)) {
    setPendingTarget(std::nullopt);
    return;
  }
  const std::string name = displayNameOr(target.bundleIdentifier, "This app");
  Weak weak = weak_from_this();
  services_.shield->present(
      name,
      [weak] {
        if (auto self = weak.lock()) {
          self->startAuthentication();
        }
      },
      [weak] {
        if (auto self = weak.lock()) {
          self->returnToDesktop();
        }
      });
  hideTarget(target);
  setStatus(name + " needs authentication");
  services_.shield->update("Use Touch ID or your Mac password to open " + name + ".", false);
  startAuthentication();
}

void AppLockCoordinator::cancelPendingUnlock() {
  if (openingTarget_) {
    sessions_.revoke(*openingTarget_);
    sessionsChanged();
    services_.applications->hide(*openingTarget_);
  }
  openingTarget_.reset();
  if (authenticationTask_) {
    authenticationTask_->cancel();
    authenticationTask_.reset();
  }
  services_.authenticator->cancelAuthentication();
  gate_.reset();
  setIsAuthenticating(false);
  setPendingTarget(std::nullopt);
  services_.shield->dismiss();
}

void AppLockCoordinator::handleLeave(const AppLockTarget& target) {
  if (openingTarget_ == target) {
    return;
  }
  sessions_.noteLeave(target, uptime_());
  sessionsChanged();
  if (configuration_.isEnabled && findApp(target.bundleIdentifier)) {
    const bool unlocked = sessions_.isUnlocked(target, uptime_());
    sessionsChanged();
    if (!unlocked && services_.applications->isRunning(target)) {
      hideTarget(target);
    }
  }
  if (frontmostTarget_ == target) {
    frontmostTarget_.reset();
  }
  scheduleExpiry();
  if (configuration_.isEnabled && !pendingTarget_) {
    setStatus("Protection is on");
  }
}

void AppLockCoordinator::handleUnhide(const AppLockTarget& target) {
  if (!configuration_.isEnabled || !findApp(target.bundleIdentifier) ||
      !services_.applications->isRunning(target)) {
    return;
  }
  if (services_.applications->isFrontmost(target)) {
    handleActivation(target, false);
    return;
  }
  const bool unlocked = sessions_.isUnlocked(target, uptime_());
  sessionsChanged();
  if (unlocked) {
    return;
  }
  // A locked app unhidden in the background goes back without a shield.
  hideTarget(target);
}

void AppLockCoordinator::handleTermination(const AppLockTarget& target) {
  sessions_.revoke(target);
  sessionsChanged();
  eraseHideFailure(target);
  if (frontmostTarget_ == target) {
    frontmostTarget_.reset();
  }
  if (pendingTarget_ == target) {
    cancelPendingUnlock();
    setStatus(configuration_.isEnabled ? "Protection is on" : "Protection is off");
  }
  scheduleExpiry();
}

void AppLockCoordinator::hideLockedApps(const std::optional<AppLockTarget>& except) {
  if (!configuration_.isEnabled) {
    return;
  }
  std::unordered_set<std::string> identifiers;
  for (const auto& app : configuration_.apps) {
    identifiers.insert(app.bundleIdentifier);
  }
  for (const auto& target : services_.applications->runningTargets(identifiers)) {
    if (except == target) {
      continue;
    }
    const bool unlocked = sessions_.isUnlocked(target, uptime_());
    sessionsChanged();
    if (!unlocked) {
      hideTarget(target);
    }
  }
}

// ---- Published assignments ----

void AppLockCoordinator::notify(CoordinatorProperty property) {
  changed.emit(property);
}

void AppLockCoordinator::setConfiguration(ProtectionConfiguration configuration) {
  configuration_ = std::move(configuration);
  notify(CoordinatorProperty::configuration);
}

void AppLockCoordinator::setStatus(std::string status) {
  status_ = std::move(status);
  notify(CoordinatorProperty::status);
}

void AppLockCoordinator::setIsAuthenticating(bool value) {
  isAuthenticating_ = value;
  notify(CoordinatorProperty::isAuthenticating);
}

void AppLockCoordinator::setIsChangingProtection(bool value) {
  isChangingProtection_ = value;
  notify(CoordinatorProperty::isChangingProtection);
}

void AppLockCoordinator::setPendingTarget(std::optional<AppLockTarget> target) {
  pendingTarget_ = std::move(target);
  notify(CoordinatorProperty::pendingTarget);
}

void AppLockCoordinator::setSettingsError(std::optional<std::string> error) {
  settingsError_ = std::move(error);
  notify(CoordinatorProperty::settingsError);
}

void AppLockCoordinator::setIsStricterSessionActive(bool value) {
  isStricterSessionActive_ = value;
  notify(CoordinatorProperty::isStricterSessionActive);
}

std::optional<std::string> AppLockCoordinator::noteAuthenticationOutcome(
    AuthenticationOutcome outcome) {
  auto problem = unavailableAuthenticationMessage(outcome);
  if (problem != authenticationProblem_) {
    authenticationProblem_ = problem;
    notify(CoordinatorProperty::authenticationProblem);
  }
  return problem;
}

void AppLockCoordinator::insertHideFailure(const AppLockTarget& target) {
  if (hideFailures_.insert(target).second) {
    notify(CoordinatorProperty::hideFailures);
  }
}

void AppLockCoordinator::eraseHideFailure(const AppLockTarget& target) {
  if (hideFailures_.erase(target) > 0) {
    notify(CoordinatorProperty::hideFailures);
  }
}

void AppLockCoordinator::replaceHideFailures(std::unordered_set<AppLockTarget> failures) {
  if (failures != hideFailures_) {
    hideFailures_ = std::move(failures);
    notify(CoordinatorProperty::hideFailures);
  }
}

void AppLockCoordinator::sessionsChanged() {
  notify(CoordinatorProperty::sessions);
}

}  // namespace quellmar
