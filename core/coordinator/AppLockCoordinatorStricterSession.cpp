// SPDX-License-Identifier: GPL-3.0-or-later
#include "coordinator/AppLockCoordinator.h"

namespace quellmar {

void AppLockCoordinator::startStricterSession() {
  if (!configuration_.isEnabled || configuration_.apps.empty() || !canEditSettings() ||
      isStricterSessionActive_) {
    return;
  }
  setIsStricterSessionActive(true);
  // Grants made under the saved rules end now; from here on every unlock ends on leaving.
  lockAllNow();
}

Task<void> AppLockCoordinator::endStricterSession() {
  return runEndStricterSession(weak_from_this());
}

Task<void> AppLockCoordinator::runEndStricterSession(Weak weak) {
  {
    const bool cancelled = co_await currentTaskIsCancelled();
    auto self = weak.lock();
    if (!self || !self->isStricterSessionActive_) {
      co_return;
    }
    if (!self->configuration_.isEnabled || !self->canEditSettings() || cancelled) {
      co_return;
    }
  }

  const ChangeAnswer answer =
      co_await confirmChange(weak, "End Lock on Every Return and restore your saved relock rules.");
  auto self = weak.lock();
  // A lock event in between abandons the end silently; the mode stays on.
  if (!self || answer == ChangeAnswer::withdrawn) {
    co_return;
  }
  if (answer != ChangeAnswer::approved) {
    // When nobody could be asked, `status` already says why.
    if (answer == ChangeAnswer::refused) {
      self->setStatus("Lock on Every Return stays on");
    }
    co_return;
  }
  // Still inside the mode, so the grants it made end and the app in front is relocked.
  self->lockAllNow();
  self->setIsStricterSessionActive(false);
  self->setStatus("Saved relock rules restored");
}

}  // namespace quellmar
