// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cmath>

#include "coordinator/AppLockCoordinator.h"
#include "text/Translation.h"

namespace quellmar {

std::optional<AppLockTarget> AppLockCoordinator::hideAll(
    const std::vector<AppLockTarget>& targets) {
  std::optional<AppLockTarget> visibleInFront;
  for (const auto& target : targets) {
    if (!hideTarget(target) && !visibleInFront && services_.applications->isFrontmost(target)) {
      visibleInFront = target;
    }
  }
  return visibleInFront;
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
  if (const auto visibleInFront = hideAll(sessions_.grantedTargets())) {
    // An app that refused to hide and is in front is what the owner sees: it gets the shield,
    // even if the coordinator had lost track of it or another app was waiting behind a shield.
    relock = visibleInFront;
  }
  cancelPendingUnlock();
  sessions_.clear();
  sessionsChanged();
  cancelExpiryTask();
  if (!configuration_.isEnabled) {
    setStatus(tx("Protection is off"));
  } else if (hideFailures_.empty()) {
    setStatus(tx("All apps locked"));
  } else {
    setStatus(
        tx("Quellmar couldn\u2019t hide some protected windows. Close or hide them in the "
           "affected apps."));
  }
  if (relock) {
    // A protected app on screen gets its shield again at once.
    lockIfNeeded(*relock);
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
  const auto visibleInFront = hideAll(expired);
  if (frontmostTarget_ &&
      std::find(expired.begin(), expired.end(), *frontmostTarget_) != expired.end()) {
    // The app the owner is looking at gets the shield.
    const AppLockTarget front = *frontmostTarget_;
    lockIfNeeded(front);
  } else if (visibleInFront) {
    // In front and refusing to hide, though not the app last reported in front.
    lockIfNeeded(*visibleInFront);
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
  handleLeave(target);
  // Unlike switching away, minimizing leaves the app in front. If it just lost its grant and
  // refused to hide, it would stand there unlocked with no cover: it gets the shield instead.
  auto& applications = *services_.applications;
  if (configuration_.isEnabled && findApp(target.bundleIdentifier) &&
      applications.isFrontmost(target)) {
    const bool unlocked = sessions_.isUnlocked(target, uptime_());
    sessionsChanged();
    if (!unlocked) {
      lockIfNeeded(target);
    }
  }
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
    auto& applications = *self->services_.applications;
    if (self->pendingTarget_ && applications.isRunning(*self->pendingTarget_) &&
        !applications.hide(*self->pendingTarget_)) {
      // Never quit while a locked app would stay visible without its shield.
      co_return false;
    }
    if (self->isChangingProtection_) {
      co_return false;
    }
    self->cancelPendingUnlock();
  }

  // Named, not a temporary inside the co_await: GCC 12 destroys such a temporary twice.
  AuthenticationRequest request{AuthenticationPurpose::quit, {}};
  co_return co_await confirmChange(weak, std::move(request)) == ChangeAnswer::approved;
}

}  // namespace quellmar
