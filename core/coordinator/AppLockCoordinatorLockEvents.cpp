// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cmath>

#include "coordinator/AppLockCoordinator.h"
#include "text/Translation.h"

namespace quellmar {

void AppLockCoordinator::hideAll(const std::vector<AppLockTarget>& targets) {
  for (const auto& target : targets) {
    hideTarget(target);
  }
}

void AppLockCoordinator::cancelExpiryTask() {
  if (expiryTask_) {
    expiryTask_->cancel();
    expiryTask_.reset();
  }
}

void AppLockCoordinator::lockAllNow() {
  settingsGeneration_.reset();
  setIsChangingProtection(false);
  std::optional<AppLockTarget> relock = pendingTarget_ ? pendingTarget_ : frontmostTarget_;
  // An app that refuses to hide is covered when its answer comes: in front, it takes the shield
  // even from the app relocked below (onHideAnswer).
  hideAll(sessions_.grantedTargets());
  cancelPendingUnlock();
  sessions_.clear();
  sessionsChanged();
  cancelExpiryTask();
  setLockAllStatus();
  const std::uint64_t serial = ++lockAllSerial_;
  const std::uint64_t statusSerial = statusSerial_;
  Weak weak = weak_from_this();
  whenHidesSettled([weak, serial, statusSerial] {
    auto self = weak.lock();
    if (!self || self->lockAllSerial_ != serial) {
      return;
    }
    // Only while nothing else has spoken since, except the shield an app that refused to hide
    // brought up: the refusal is what the owner needs to read.
    const bool coveredRefusal =
        self->pendingTarget_ && self->hideFailures_.contains(*self->pendingTarget_);
    if (coveredRefusal || self->statusSerial_ == statusSerial) {
      self->setLockAllStatus();
    }
  });
  if (relock) {
    // A protected app on screen gets its shield again at once.
    lockIfNeeded(*relock);
  }
}

void AppLockCoordinator::setLockAllStatus() {
  if (!configuration_.isEnabled) {
    setStatus(tx("Protection is off"));
  } else if (hideFailures_.empty()) {
    setStatus(tx("All apps locked"));
  } else {
    setStatus(
        tx("Quellmar couldn\u2019t hide some protected windows. Close or hide them in the "
           "affected apps."));
  }
}

void AppLockCoordinator::lockForSystemEvent() {
  hideAll(sessions_.grantedTargets());
  if (pendingTarget_) {
    const AppLockTarget pending = *pendingTarget_;
    hideTarget(pending);
  }
  settingsGeneration_.reset();
  setIsChangingProtection(false);
  frontmostTarget_.reset();
  cancelPendingUnlock();
  sessions_.clear();
  sessionsChanged();
  cancelExpiryTask();
  // No shield: the owner is away. The runtime's sweep on return locks whatever is visible.
  setStatus(configuration_.isEnabled ? tx("Protection is on") : tx("Protection is off"));
}

void AppLockCoordinator::scheduleExpiry() {
  cancelExpiryTask();
  const auto next = sessions_.nextExpiry();
  if (!next) {
    return;
  }
  double delay = *next - uptime_();
  if (std::isnan(delay) || delay < 0) {
    delay = 0;
  }
  expiryTask_ = spawn(loop_, runExpiry(weak_from_this(), delay));
}

Task<void> AppLockCoordinator::runExpiry(Weak weak, double delay) {
  const bool slept = co_await sleepFor(delay);
  const bool cancelled = co_await currentTaskIsCancelled();
  if (!slept || cancelled) {
    co_return;
  }
  if (auto self = weak.lock()) {
    self->expireGrants();
  }
}

void AppLockCoordinator::expireGrants() {
  const auto expired = sessions_.removeExpired(uptime_());
  sessionsChanged();
  hideAll(expired);
  if (frontmostTarget_ &&
      std::find(expired.begin(), expired.end(), *frontmostTarget_) != expired.end()) {
    // The app the owner is looking at gets the shield. One in front that refuses to hide,
    // though not the app last reported in front, is covered when its answer comes.
    const AppLockTarget front = *frontmostTarget_;
    lockIfNeeded(front);
  }
  scheduleExpiry();
}

void AppLockCoordinator::handleMinimize(const AppLockTarget& target) {
  if (!configuration_.isEnabled || openingTarget_ == target) {
    return;
  }
  const auto rule = effectiveRule(target);
  if (rule != AppRelockRule::whenYouLeave && rule != AppRelockRule::fiveMinutesAfterLeaving) {
    return;
  }
  if (!services_.applications->isRunning(target)) {
    return;
  }
  // Unlike switching away, minimizing leaves the app in front. If it just lost its grant and
  // refuses to hide, it would stand there unlocked with no cover: the hide's answer gives it the
  // shield (onHideAnswer).
  handleLeave(target);
}

Task<bool> AppLockCoordinator::prepareToQuit() {
  return runPrepareToQuit(weak_from_this());
}

Task<bool> AppLockCoordinator::runPrepareToQuit(Weak weak) {
  {
    const bool cancelled = co_await currentTaskIsCancelled();
    if (cancelled) {
      co_return false;
    }
    auto self = weak.lock();
    if (!self) {
      co_return false;
    }
    if (!self->configuration_.isEnabled) {
      co_return true;
    }
    if (self->isChangingProtection_) {
      co_return false;
    }
  }

  // Never quit while a locked app would stay visible without its shield.
  std::optional<AppLockTarget> pending;
  std::optional<AppAuthenticationAttempt> attempt;
  std::shared_ptr<ProtectedApplicationControlling> applications;
  if (auto self = weak.lock()) {
    pending = self->pendingTarget_;
    attempt = self->gate_.current();
    applications = self->services_.applications;
  }
  if (pending && applications->isRunning(*pending)) {
    const std::optional<bool> hidden = co_await countedHide(weak, applications, *pending);
    auto self = weak.lock();
    // Anything that happened meanwhile (another lock, an unlock, a newer hide of the app) is a
    // reason to stay.
    if (hidden != true || !self || co_await currentTaskIsCancelled() ||
        self->pendingTarget_ != pending || self->gate_.current() != attempt ||
        self->isChangingProtection_) {
      co_return false;
    }
  }
  {
    auto self = weak.lock();
    if (!self || self->isChangingProtection_) {
      co_return false;
    }
    if (!self->configuration_.isEnabled) {
      co_return true;
    }
    self->cancelPendingUnlock();
  }

  // Named, not a temporary inside the co_await: GCC 12 destroys such a temporary twice.
  AuthenticationRequest request{AuthenticationPurpose::quit, {}};
  co_return co_await confirmChange(weak, std::move(request)) == ChangeAnswer::approved;
}

}  // namespace quellmar
