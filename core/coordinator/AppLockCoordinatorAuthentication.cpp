// SPDX-License-Identifier: GPL-3.0-or-later
#include "coordinator/AppLockCoordinator.h"
#include "text/Translation.h"

namespace quellmar {

void AppLockCoordinator::startAuthentication() {
  // One prompt at a time: a second click on Unlock while the prompt is up does nothing.
  if (!pendingTarget_ || !gate_.current() || isAuthenticating_) {
    return;
  }
  const std::string name = displayNameOr(pendingTarget_->bundleIdentifier, txNoop("this app"));
  setIsAuthenticating(true);
  services_.shield->update(tx("Confirm in the system authentication prompt."), true);
  // A previous task has finished its prompt (isAuthenticating was false), so replacing its
  // handle loses nothing.
  authenticationTask_ =
      spawn(loop_, runAuthentication(weak_from_this(), *pendingTarget_, *gate_.current(), name));
}

// The coordinator, if it still exists and the task's attempt is still the one in force. Any event
// in between (another lock, sleep, termination, return to desktop) makes this answer null, and the
// task then drops whatever it was given.
std::shared_ptr<AppLockCoordinator> AppLockCoordinator::ownerIfCurrent(
    const Weak& weak, bool cancelled, const AppLockTarget& target,
    const AppAuthenticationAttempt& attempt) {
  if (cancelled) {
    return nullptr;
  }
  auto self = weak.lock();
  if (!self || self->pendingTarget_ != target || !self->gate_.isCurrent(attempt)) {
    return nullptr;
  }
  return self;
}

Task<void> AppLockCoordinator::runAuthentication(Weak weak, AppLockTarget target,
                                                 AppAuthenticationAttempt attempt,
                                                 std::string name) {
  // The services are held by the frame while their calls are suspended, so an answer arriving
  // after the coordinator is gone still lands in a live object.
  std::shared_ptr<ShieldPresenting> shield;
  std::shared_ptr<SystemAuthenticating> authenticator;
  std::shared_ptr<ProtectedApplicationControlling> applications;
  {
    auto self = ownerIfCurrent(weak, co_await currentTaskIsCancelled(), target, attempt);
    if (!self) {
      co_return;
    }
    shield = self->services_.shield;
    authenticator = self->services_.authenticator;
    applications = self->services_.applications;
  }

  const bool ready = co_await shield->bringForward();
  {
    auto self = ownerIfCurrent(weak, co_await currentTaskIsCancelled(), target, attempt);
    if (!self) {
      co_return;
    }
    if (!ready) {
      self->setIsAuthenticating(false);
      self->authenticationTask_.reset();
      // TRANSLATORS: {name} is the protected app's name, or "this app".
      shield->update(fillText(tx("Click Unlock {name} to bring the authentication prompt forward."),
                              {{"name", name}}),
                     false);
      co_return;
    }
  }

  // Named, not a temporary inside the co_await: GCC 12 destroys such a temporary twice.
  AuthenticationRequest request{AuthenticationPurpose::unlockApp, name};
  const AuthenticationOutcome outcome = co_await authenticator->authenticate(std::move(request));
  {
    auto self = ownerIfCurrent(weak, co_await currentTaskIsCancelled(), target, attempt);
    if (!self) {
      co_return;
    }
    self->setIsAuthenticating(false);
    const auto problem = self->noteAuthenticationOutcome(outcome);
    const bool ok = outcome == AuthenticationOutcome::authenticated;
    const auto rule = self->effectiveRule(target);
    if (!self->configuration_.isEnabled || !rule || !applications->isRunning(target)) {
      self->cancelPendingUnlock();
      co_return;
    }
    // A failed or cancelled prompt leaves the attempt current, so Unlock can try again.
    if (!ok || self->gate_.complete(attempt, true) != target) {
      if (problem) {
        // Trying again cannot help until the system is set right, so the owner hears why.
        shield->update(*problem, false);
        self->setStatus(*problem);
      } else {
        shield->update(
            fillText(tx("{name} stays locked. Try again when you're ready."), {{"name", name}}),
            false);
      }
      co_return;
    }
    self->sessions_.grant(target, *rule, self->uptime_());
    self->sessionsChanged();
    self->openingTarget_ = target;
    shield->dismiss();
    self->setStatus(fillText(tx("Opening {name}\u2026"), {{"name", name}}));
    // The deadline is watched from the moment of the grant, so a grant cannot outlive it while
    // the app is still being brought forward.
    self->scheduleExpiry();
  }

  const bool arrived = co_await applications->activate(target);
  const bool cancelled = co_await currentTaskIsCancelled();
  auto self = weak.lock();
  // Another lock, sleep or termination in between has already cleaned up.
  if (cancelled || !self || self->openingTarget_ != target || self->pendingTarget_ != target) {
    co_return;
  }
  self->openingTarget_.reset();
  self->authenticationTask_.reset();

  const bool unlocked = self->sessions_.isUnlocked(target, self->uptime_());
  self->sessionsChanged();
  if (arrived && self->configuration_.isEnabled && applications->isRunning(target) &&
      applications->isFrontmost(target) && unlocked) {
    self->setPendingTarget(std::nullopt);
    self->eraseHideFailure(target);
    self->frontmostTarget_ = target;
    self->setStatus(fillText(tx("{name} is unlocked"), {{"name", name}}));
    self->scheduleExpiry();
    co_return;
  }

  // The app did not come forward where the owner can see it: withdraw the unlock. The hide's
  // answer decides whether it is covered again: a refusal of a locked app brings the shield.
  self->sessions_.revoke(target);
  self->sessionsChanged();
  self->setPendingTarget(std::nullopt);
  self->frontmostTarget_.reset();
  self->setStatus(
      fillText(tx("Could not bring {name} forward. Open it again to retry."), {{"name", name}}));
  self->scheduleExpiry();
  self->hideTarget(target);
}

void AppLockCoordinator::returnToDesktop() {
  if (!pendingTarget_ || !gate_.current() || openingTarget_) {
    return;
  }
  // The owner gave up: a prompt still up, or a yes already on its way, no longer counts. The
  // attempt stays, so Unlock can still be clicked while the shield waits for the hide.
  if (authenticationTask_) {
    authenticationTask_->cancel();
    authenticationTask_.reset();
  }
  services_.authenticator->cancelAuthentication();
  setIsAuthenticating(false);
  spawn(loop_, runReturnToDesktop(weak_from_this(), *pendingTarget_, *gate_.current()));
}

Task<void> AppLockCoordinator::runReturnToDesktop(Weak weak, AppLockTarget target,
                                                  AppAuthenticationAttempt attempt) {
  std::shared_ptr<ProtectedApplicationControlling> applications;
  {
    auto self = ownerIfCurrent(weak, false, target, attempt);
    if (!self) {
      co_return;
    }
    applications = self->services_.applications;
  }
  std::optional<bool> hidden = true;
  if (applications->isRunning(target)) {
    hidden = co_await countedHide(weak, applications, target);
  }
  // The shield stays up while the answer is awaited; a lock event or an unlock in between
  // replaced the attempt, and then this answer is stale. So is one overtaken by a newer hide of
  // the app: that hide's answer keeps the failures, and the shield stays until the owner
  // chooses again.
  auto self = ownerIfCurrent(weak, false, target, attempt);
  if (!self || self->openingTarget_ == target || !hidden) {
    co_return;
  }
  if (!*hidden && applications->isRunning(target)) {
    // The shield is the last cover of a visible locked app; it stays.
    self->insertHideFailure(target);
    self->services_.shield->update(tx("The app could not be hidden. Authenticate to continue."),
                                   false);
    co_return;
  }
  self->eraseHideFailure(target);
  self->cancelPendingUnlock();
  self->setStatus(tx("App hidden and protected"));
}

}  // namespace quellmar
