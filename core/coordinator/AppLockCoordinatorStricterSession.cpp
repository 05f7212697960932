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
  const Uuid generation = Uuid::random();
  std::shared_ptr<SystemAuthenticating> authenticator;
  {
    const bool cancelled = co_await currentTaskIsCancelled();
    auto self = weak.lock();
    if (!self || !self->isStricterSessionActive_) {
      co_return;
    }
    if (!self->configuration_.isEnabled || !self->canEditSettings() || cancelled) {
      co_return;
    }
    self->settingsGeneration_ = generation;
    self->setIsChangingProtection(true);
    authenticator = self->services_.authenticator;
  }

  const bool ok = co_await authenticator->authenticate(
      "End Lock on Every Return and restore your saved relock rules.");
  const bool cancelled = co_await currentTaskIsCancelled();
  auto self = weak.lock();
  // A lock event in between abandons the end silently; the mode stays on.
  if (!self || self->settingsGeneration_ != generation) {
    co_return;
  }
  self->settingsGeneration_.reset();
  self->setIsChangingProtection(false);
  if (!ok || cancelled) {
    self->setStatus("Lock on Every Return stays on");
    co_return;
  }
  // Still inside the mode, so the grants it made end and the app in front is relocked.
  self->lockAllNow();
  self->setIsStricterSessionActive(false);
  self->setStatus("Saved relock rules restored");
}

}  // namespace quellmar
