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

void AppLockCoordinator::hideTarget(const AppLockTarget& target) {
  if (!services_.applications->isRunning(target)) {
    latestHide_.erase(target);
    eraseHideFailure(target);
    return;
  }
  const std::uint64_t serial = ++hideSerial_;
  latestHide_[target] = serial;
  hideStarted();
  spawn(loop_, runHide(weak_from_this(), services_.applications, target, serial));
}

void AppLockCoordinator::requestHide(const AppLockTarget& target) {
  hideStarted();
  spawn(loop_, runHide(weak_from_this(), services_.applications, target, std::nullopt));
}

Task<void> AppLockCoordinator::runHide(Weak weak,
                                       std::shared_ptr<ProtectedApplicationControlling> apps,
                                       AppLockTarget target, std::optional<std::uint64_t> serial) {
  const bool hidden = co_await apps->hide(target);
  auto self = weak.lock();
  if (!self) {
    co_return;
  }
  if (serial) {
    self->onHideAnswer(target, *serial, hidden);
  }
  self->hideFinished();
}

Task<bool> AppLockCoordinator::countedHide(Weak weak,
                                           std::shared_ptr<ProtectedApplicationControlling> apps,
                                           AppLockTarget target) {
  if (auto self = weak.lock()) {
    self->hideStarted();
  }
  const bool hidden = co_await apps->hide(std::move(target));
  if (auto self = weak.lock()) {
    self->hideFinished();
  }
  co_return hidden;
}

bool AppLockCoordinator::mustStayHidden(const AppLockTarget& target) {
  if (!configuration_.isEnabled || !findApp(target.bundleIdentifier) || openingTarget_ == target ||
      !services_.applications->isRunning(target)) {
    return false;
  }
  const bool unlocked = sessions_.isUnlocked(target, uptime_());
  sessionsChanged();
  return !unlocked;
}

void AppLockCoordinator::onHideAnswer(const AppLockTarget& target, std::uint64_t serial,
                                      bool hidden) {
  const auto latest = latestHide_.find(target);
  if (latest == latestHide_.end() || latest->second != serial) {
    return;  // a newer hide of the same app speaks for it
  }
  latestHide_.erase(latest);
  if (hidden || !services_.applications->isRunning(target)) {
    eraseHideFailure(target);
    return;
  }
  // Unlocked, unprotected or gone in between: the refusal no longer matters.
  if (!mustStayHidden(target)) {
    return;
  }
  insertHideFailure(target);
  // What cannot be hidden is covered. A shield already up for this app stays; one for another
  // app covers the screens too, unless this one is what the owner is looking at.
  const bool shieldUp = pendingTarget_ && !openingTarget_;
  if (pendingTarget_ == target && shieldUp) {
    return;
  }
  if (!shieldUp || services_.applications->isFrontmost(target)) {
    lockIfNeeded(target);
  }
}

void AppLockCoordinator::hideStarted() {
  ++hidesInFlight_;
}

void AppLockCoordinator::hideFinished() {
  if (hidesInFlight_ > 0 && --hidesInFlight_ == 0) {
    for (auto& fn : std::exchange(hidesSettled_, {})) {
      fn();
    }
  }
}

void AppLockCoordinator::whenHidesSettled(std::function<void()> fn) {
  if (hidesInFlight_ == 0) {
    fn();
    return;
  }
  hidesSettled_.push_back(std::move(fn));
}

LockedApplications AppLockCoordinator::lockedApplications() const {
  LockedApplications locked;
  if (!configuration_.isEnabled) {
    return locked;
  }
  for (const auto& app : configuration_.apps) {
    locked.bundleIdentifiers.insert(app.bundleIdentifier);
  }
  // A copy, because asking the ledger lets it drop what has lapsed.
  AppSessionLedger ledger = sessions_;
  const double now = uptime_();
  for (const auto& [target, grant] : sessions_.grants()) {
    if (locked.bundleIdentifiers.contains(target.bundleIdentifier) &&
        ledger.isUnlocked(target, now)) {
      locked.unlockedTargets.insert(target);
    }
  }
  return locked;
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
    requestHide(*openingTarget_);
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
