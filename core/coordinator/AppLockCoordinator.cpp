// SPDX-License-Identifier: GPL-3.0-or-later
#include "coordinator/AppLockCoordinator.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "model/SupportedApplicationRoles.h"
#include "text/Translation.h"

namespace quellmar {

// Fills in a default protectability rule, builds the coordinator shared-owned from the start, then
// subscribes it to the authenticator's availability signal.
std::shared_ptr<AppLockCoordinator> AppLockCoordinator::create(
    ProtectionConfiguration configuration, std::shared_ptr<SystemAuthenticating> authenticator,
    std::shared_ptr<ProtectedApplicationControlling> applications,
    std::shared_ptr<ShieldPresenting> shield, std::shared_ptr<ProtectionStoring> store,
    TaskLoop& loop, UptimeFunction uptime, ProtectableRule isProtectable) {
  // An empty rule falls back to isProtectableBundleIdentifier.
  if (!isProtectable) {
    isProtectable = [](const std::string& bundleIdentifier) {
      return isProtectableBundleIdentifier(bundleIdentifier);
    };
  }
  Services services{std::move(authenticator), std::move(applications), std::move(shield),
                    std::move(store)};
  // The constructor is private so that every coordinator is shared-owned: its tasks and the
  // shield's buttons reach it through weak_from_this().
  std::shared_ptr<AppLockCoordinator> coordinator(
      new AppLockCoordinator(std::move(configuration), std::move(services), loop, std::move(uptime),
                             std::move(isProtectable)));
  // The lambda holds only a weak pointer, so the signal never keeps the coordinator alive and a
  // late emission after destruction does nothing. Without an authenticator no subscription is
  // made.
  if (const auto& authenticator = coordinator->services_.authenticator) {
    std::weak_ptr<AppLockCoordinator> weak = coordinator;
    coordinator->availabilityConnection_ =
        authenticator->availabilityMayHaveChanged.connect([weak] {
          if (auto self = weak.lock()) {
            self->withdrawAuthenticationProblem();
          }
        });
  }
  return coordinator;
}

AppLockCoordinator::AppLockCoordinator(ProtectionConfiguration configuration, Services services,
                                       TaskLoop& loop, UptimeFunction uptime,
                                       ProtectableRule isProtectable)
    : configuration_(std::move(configuration)),
      services_(std::move(services)),
      loop_(loop),
      uptime_(std::move(uptime)),
      isProtectable_(std::move(isProtectable)) {
  status_ = configuration_.isEnabled ? tx("Protection is on") : tx("Protection is off");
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
  // Settings stay read-only while a shield or an opening holds a pending target, and while a
  // protection change is underway.
  return !pendingTarget_ && !isChangingProtection_;
}

// A linear scan that returns the first entry with this identifier, so a later duplicate is never
// seen. The pointer points into configuration_ and is invalidated by setConfiguration.
const ProtectedApp* AppLockCoordinator::findApp(const std::string& bundleIdentifier) const {
  for (const auto& app : configuration_.apps) {
    if (app.bundleIdentifier == bundleIdentifier) {
      return &app;
    }
  }
  return nullptr;
}

// Lockable means listed and accepted by the protectability rule; a listed app the rule rejects is
// treated like an unlisted one.
const ProtectedApp* AppLockCoordinator::lockableApp(const std::string& bundleIdentifier) const {
  const ProtectedApp* app = findApp(bundleIdentifier);
  return app && isProtectable_(bundleIdentifier) ? app : nullptr;
}

std::unordered_set<std::string> AppLockCoordinator::lockableIdentifiers() const {
  std::unordered_set<std::string> identifiers;
  for (const auto& app : configuration_.apps) {
    if (isProtectable_(app.bundleIdentifier)) {
      identifiers.insert(app.bundleIdentifier);
    }
  }
  return identifiers;
}

std::optional<ProtectedApp> AppLockCoordinator::protectedApp(
    const std::string& bundleIdentifier) const {
  if (const ProtectedApp* app = findApp(bundleIdentifier)) {
    return *app;
  }
  return std::nullopt;
}

std::optional<AppRelockRule> AppLockCoordinator::effectiveRule(const AppLockTarget& target) const {
  const ProtectedApp* app = lockableApp(target.bundleIdentifier);
  if (!app) {
    return std::nullopt;
  }
  // A stricter session overrides every lockable app's own rule with whenYouLeave; targets that are
  // not lockable get no rule at all.
  if (isStricterSessionActive_) {
    return AppRelockRule::whenYouLeave;
  }
  return app->rule;
}

// The checks run in a fixed priority: protection off, unlisted, an opening of this app, a running
// prompt for it, then its session. Unlisted identifiers report locked, not unprotected.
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
  // A session counts only while its target still runs; a grant left by a process that has quit
  // reads as locked.
  auto snapshot = sessions_.sessionSnapshot(bundleIdentifier, uptime_());
  if (snapshot && services_.applications->isRunning(snapshot->target)) {
    // A deadline takes precedence over the rule; the two after-unlock rules report locked when
    // they carry no deadline.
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
  // The fallback is translated at call time, which is why callers mark their literal with txNoop
  // rather than tx.
  return app ? app->displayName : tx(fallback);
}

// ---- Application events ----

void AppLockCoordinator::hideTarget(const AppLockTarget& target) {
  // A target that no longer runs has nothing to hide: any pending hide answer for it is disowned
  // and its recorded refusal dropped.
  if (!services_.applications->isRunning(target)) {
    latestHide_.erase(target);
    eraseHideFailure(target);
    return;
  }
  const std::uint64_t serial = noteHideAsked(target);
  // The task gets a weak pointer and its own reference to the applications service, so the service
  // outlives the await even if the coordinator goes away.
  spawn(loop_, runHide(weak_from_this(), services_.applications, target, serial));
}

std::uint64_t AppLockCoordinator::noteHideAsked(const AppLockTarget& target) {
  // Serials only grow and latestHide_ keeps just the newest per target, so an older answer can be
  // recognised as stale. Each serial counts as a hide in flight until hideFinished.
  const std::uint64_t serial = ++hideSerial_;
  latestHide_[target] = serial;
  hideStarted();
  return serial;
}

// Consumes the entry only for the newest serial. Example: hides 3 and 4 for one target; answer 3
// finds 4 stored and returns false, answer 4 erases the entry and returns true.
bool AppLockCoordinator::takeLatestHide(const AppLockTarget& target, std::uint64_t serial) {
  const auto latest = latestHide_.find(target);
  if (latest == latestHide_.end() || latest->second != serial) {
    return false;
  }
  latestHide_.erase(latest);
  return true;
}

Task<void> AppLockCoordinator::runHide(Weak weak,
                                       std::shared_ptr<ProtectedApplicationControlling> apps,
                                       AppLockTarget target, std::uint64_t serial) {
  const bool hidden = co_await apps->hide(target);
  auto self = weak.lock();
  if (!self) {
    co_return;
  }
  // The answer is judged before the in-flight count drops, so callbacks waiting in
  // whenHidesSettled see the refusal already recorded or cleared.
  self->onHideAnswer(target, serial, hidden);
  self->hideFinished();
}

// Like runHide but hands the answer to the caller: nullopt when the coordinator is gone or a newer
// hide superseded this one. A refusal is neither recorded nor covered here; a success or a
// vanished app only clears an old one.
Task<std::optional<bool>> AppLockCoordinator::countedHide(
    Weak weak, std::shared_ptr<ProtectedApplicationControlling> apps, AppLockTarget target) {
  std::uint64_t serial = 0;
  if (auto self = weak.lock()) {
    serial = self->noteHideAsked(target);
  }
  const bool hidden = co_await apps->hide(target);
  auto self = weak.lock();
  if (!self) {
    co_return std::nullopt;
  }
  self->hideFinished();
  if (!self->takeLatestHide(target, serial)) {
    co_return std::nullopt;  // a newer hide of the same app speaks for it
  }
  if (hidden || !apps->isRunning(target)) {
    self->eraseHideFailure(target);
  }
  co_return hidden;
}

// False whenever hiding no longer matters: protection off, app not lockable, app being opened, or
// no longer running. Otherwise true exactly when it has no live grant.
bool AppLockCoordinator::mustStayHidden(const AppLockTarget& target) {
  if (!configuration_.isEnabled || !lockableApp(target.bundleIdentifier) ||
      openingTarget_ == target || !services_.applications->isRunning(target)) {
    return false;
  }
  const bool unlocked = sessions_.isUnlocked(target, uptime_());
  sessionsChanged();
  return !unlocked;
}

void AppLockCoordinator::onHideAnswer(const AppLockTarget& target, std::uint64_t serial,
                                      bool hidden) {
  if (!takeLatestHide(target, serial)) {
    return;  // a newer hide of the same app speaks for it
  }
  // A success, or an app that quit meanwhile, clears any earlier refusal for this target.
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
  // Without a shield the refusal is always covered; with another app's shield up, only when the
  // refusing app is frontmost. Otherwise it waits in hideFailures_ for the review after that
  // shield goes down.
  if (!shieldUp || services_.applications->isFrontmost(target)) {
    coverRefusal(target);
  }
}

void AppLockCoordinator::coverRefusal(const AppLockTarget& target) {
  // The current frontmost app is left first, so its leave is noted (and it may be hidden) before
  // lockIfNeeded makes the refusing app frontmost.
  if (frontmostTarget_ && frontmostTarget_ != target && !openingTarget_) {
    const AppLockTarget left = *frontmostTarget_;
    handleLeave(left);
  }
  lockIfNeeded(target);
}

void AppLockCoordinator::reviewHideFailuresLater() {
  // At most one review is posted at a time; the flag is cleared just before the review runs, so a
  // review can schedule the next.
  if (hideFailures_.empty() || failureReviewPosted_) {
    return;
  }
  failureReviewPosted_ = true;
  Weak weak = weak_from_this();
  // Posting waits until the caller is done: cancelPendingUnlock clears the pending target before
  // dismissing the shield, so a review run inline could present a shield that the dismiss would
  // take down.
  loop_.post([weak] {
    if (auto self = weak.lock()) {
      self->failureReviewPosted_ = false;
      self->reviewHideFailures();
    }
  });
}

void AppLockCoordinator::reviewHideFailures() {
  // Another shield went up meanwhile, or an app is on its way to the front: its end brings the
  // next review.
  if (pendingTarget_ || openingTarget_) {
    return;
  }
  std::vector<AppLockTarget> failures(hideFailures_.begin(), hideFailures_.end());
  // The one the owner is looking at first, then in a fixed order.
  std::sort(failures.begin(), failures.end(), [](const AppLockTarget& a, const AppLockTarget& b) {
    return std::tie(a.bundleIdentifier, a.processIdentifier) <
           std::tie(b.bundleIdentifier, b.processIdentifier);
  });
  const auto front = std::find_if(failures.begin(), failures.end(), [&](const auto& target) {
    return services_.applications->isFrontmost(target);
  });
  if (front != failures.end()) {
    // Moves the frontmost one to the start, keeping the rest in order: [a, b, c] with c frontmost
    // becomes [c, a, b].
    std::rotate(failures.begin(), front, front + 1);
  }
  for (const auto& target : failures) {
    if (latestHide_.contains(target)) {
      continue;  // a hide is out: its answer judges the app (onHideAnswer)
    }
    if (!services_.applications->isRunning(target)) {
      eraseHideFailure(target);
    } else if (mustStayHidden(target)) {
      // Covers at most one app per review; when its shield goes down, setPendingTarget posts the
      // next review.
      coverRefusal(target);
      return;
    }
  }
}

void AppLockCoordinator::hideStarted() {
  ++hidesInFlight_;
}

void AppLockCoordinator::hideFinished() {
  // A finish without a matching start leaves the count at zero instead of wrapping. The waiting
  // list is swapped out before the callbacks run, so a callback that calls whenHidesSettled runs
  // at once.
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

// Empty when protection is off. Otherwise it lists every lockable identifier and each granted
// target of those apps whose grant is still live now.
LockedApplications AppLockCoordinator::lockedApplications() const {
  LockedApplications locked;
  if (!configuration_.isEnabled) {
    return locked;
  }
  locked.bundleIdentifiers = lockableIdentifiers();
  // A copy, because asking the ledger lets it drop what has lapsed.
  AppSessionLedger ledger = sessions_;
  const double now = uptime_();
  // Iterates the unchanged original while querying the copy, so pruning in the copy cannot disturb
  // the loop.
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
  // While an app is being opened, activations with no target, of our own app, or of apps that are
  // not lockable leave the opening alone.
  if (openingTarget_) {
    if (!target) {
      return;
    }
    if (*target == *openingTarget_) {
      // The opening app's own activation either completes its arrival or, if its grant has lapsed,
      // drops the opening.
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
    } else if (isOwnApp || !lockableApp(target->bundleIdentifier)) {
      return;
    } else {
      // A different protected app came forward: the opening one is revoked and hidden.
      cancelPendingUnlock();
    }
  }
  // An empty target differs from any frontmost one, so switching to nothing also counts as
  // leaving.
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
  if (!configuration_.isEnabled || !lockableApp(target.bundleIdentifier) ||
      !services_.applications->isRunning(target)) {
    return;
  }
  // Set here too because coverRefusal calls this for an app that did not arrive through
  // handleActivation.
  frontmostTarget_ = target;

  const bool unlocked = sessions_.isUnlocked(target, uptime_());
  sessionsChanged();
  // An unlocked app passes: its return is noted and the expiry timer is rescheduled for the
  // changed grant.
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

  // Any other attempt is torn down first and a settings change in progress is abandoned, so only
  // one shield and prompt exist at a time.
  cancelPendingUnlock();
  settingsGeneration_.reset();
  setIsChangingProtection(false);
  setPendingTarget(target);
  // If gate_.begin refuses this target, the pending target is cleared again and no shield appears.
  if (!gate_.begin(target)) {
    setPendingTarget(std::nullopt);
    return;
  }
  const std::string name = displayNameOr(target.bundleIdentifier, txNoop("This app"));
  Weak weak = weak_from_this();
  // Both buttons reach the coordinator only through weak pointers, so a shield outliving it calls
  // nothing.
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
  // TRANSLATORS: {name} is the protected app's name, or "This app".
  setStatus(fillText(tx("{name} needs authentication"), {{"name", name}}));
  services_.shield->update(
      fillText(tx("Confirm it\u2019s you in the system prompt to open {name}."), {{"name", name}}),
      false);
  // The prompt starts at once rather than waiting for the shield; its first button can start it
  // again.
  startAuthentication();
}

// Every step runs even when nothing is pending, so callers need not check first. An app being
// opened loses its grant and is hidden again before the opening is forgotten.
void AppLockCoordinator::cancelPendingUnlock() {
  if (openingTarget_) {
    sessions_.revoke(*openingTarget_);
    sessionsChanged();
    hideTarget(*openingTarget_);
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
  // An app being opened keeps its grant; a leave reported for it now does not count.
  if (openingTarget_ == target) {
    return;
  }
  sessions_.noteLeave(target, uptime_());
  sessionsChanged();
  if (configuration_.isEnabled && lockableApp(target.bundleIdentifier)) {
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
    setStatus(tx("Protection is on"));
  }
}

void AppLockCoordinator::handleUnhide(const AppLockTarget& target) {
  if (!configuration_.isEnabled || !lockableApp(target.bundleIdentifier) ||
      !services_.applications->isRunning(target)) {
    return;
  }
  // A protected app unhidden into the front is handled as an activation and may get a shield.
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
  // A quit process takes its grant and any recorded refusal with it, even when the app is not
  // protected.
  sessions_.revoke(target);
  sessionsChanged();
  eraseHideFailure(target);
  if (frontmostTarget_ == target) {
    frontmostTarget_.reset();
    // Its unlock ended with its last process: the status no longer names it. Where no other
    // app comes to the front (a desktop that reports no activation then), nothing else would.
    if (!pendingTarget_) {
      setStatus(configuration_.isEnabled ? tx("Protection is on") : tx("Protection is off"));
    }
  }
  // A shield for the quitting target is taken down, so no prompt waits for a process that is gone.
  if (pendingTarget_ == target) {
    cancelPendingUnlock();
    setStatus(configuration_.isEnabled ? tx("Protection is on") : tx("Protection is off"));
  }
  scheduleExpiry();
}

void AppLockCoordinator::hideLockedApps(const std::optional<AppLockTarget>& except) {
  if (!configuration_.isEnabled) {
    return;
  }
  const auto identifiers = lockableIdentifiers();
  if (identifiers.empty()) {
    return;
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
  // Setters notify unconditionally, even for an unchanged value; only the refusal set and the
  // authentication problem compare first.
  changed.emit(property);
}

void AppLockCoordinator::setConfiguration(ProtectionConfiguration configuration) {
  configuration_ = std::move(configuration);
  notify(CoordinatorProperty::configuration);
}

void AppLockCoordinator::setStatus(std::string status) {
  status_ = std::move(status);
  // The serial changes on every set, so writing the same text twice still reads as a new status.
  ++statusSerial_;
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
  // Only going from a target to none counts as the shield going down; switching targets posts no
  // review.
  const bool shieldWentDown = pendingTarget_ && !target;
  pendingTarget_ = std::move(target);
  notify(CoordinatorProperty::pendingTarget);
  if (shieldWentDown) {
    reviewHideFailuresLater();
  }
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
  // Notifies only when the message changes and returns it for the caller to show; an outcome with
  // no message clears a previous one.
  auto problem = unavailableAuthenticationMessage(outcome);
  if (problem != authenticationProblem_) {
    authenticationProblem_ = problem;
    notify(CoordinatorProperty::authenticationProblem);
  }
  return problem;
}

void AppLockCoordinator::withdrawAuthenticationProblem() {
  if (!authenticationProblem_) {
    return;
  }
  const std::string problem = *std::exchange(authenticationProblem_, std::nullopt);
  notify(CoordinatorProperty::authenticationProblem);
  // Only where the reason is still the last thing said: anything said since stays.
  if (status_ != problem) {
    return;
  }
  if (!pendingTarget_) {
    setStatus(configuration_.isEnabled ? tx("Protection is on") : tx("Protection is off"));
    return;
  }
  const std::string name = displayNameOr(pendingTarget_->bundleIdentifier, txNoop("This app"));
  // A prompt that is up already says what it asks; the shield waits for its answer.
  if (!isAuthenticating_) {
    services_.shield->update(
        fillText(tx("{name} stays locked. Try again when you're ready."), {{"name", name}}), false);
  }
  setStatus(fillText(tx("{name} needs authentication"), {{"name", name}}));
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
