// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/LaunchAtLoginController.h"

#include <stdexcept>
#include <utility>

namespace quellmar {

std::shared_ptr<LaunchAtLoginController> LaunchAtLoginController::create(
    std::shared_ptr<LoginItemServicing> service,
    std::shared_ptr<SystemAuthenticating> authentication) {
  if (!service || !authentication) {
    throw std::invalid_argument(
        "LaunchAtLoginController needs a login-item service and an "
        "authenticator");
  }
  // The constructor is private, so the object is built with new rather than make_shared.
  return std::shared_ptr<LaunchAtLoginController>(
      new LaunchAtLoginController(std::move(service), std::move(authentication)));
}

LaunchAtLoginController::LaunchAtLoginController(
    std::shared_ptr<LoginItemServicing> service,
    std::shared_ptr<SystemAuthenticating> authentication)
    : service_(std::move(service)), authentication_(std::move(authentication)) {
  // The status is read once here; later changes show only after refreshStatus or a finished
  // change.
  status_ = service_->status();
}

LaunchAtLoginController::~LaunchAtLoginController() {
  // Nobody is left to act on the answer: close the prompt rather than leave it up.
  if (isAwaitingAuthentication_) {
    authentication_->cancelAuthentication();
  }
}

// Re-reads the service and emits even when nothing changed.
void LaunchAtLoginController::refreshStatus() {
  status_ = service_->status();
  changed.emit();
}

// Only a weak pointer enters the coroutine, so a pending change never keeps the controller alive.
Task<void> LaunchAtLoginController::setLaunchAtLogin(bool enabled) {
  return change(weak_from_this(), enabled);
}

Task<void> LaunchAtLoginController::change(std::weak_ptr<LaunchAtLoginController> weak,
                                           bool enabled) {
  auto self = weak.lock();
  // A second request while one is running is dropped, as is any request while the facility is
  // unavailable.
  if (!self || self->isChanging_ || self->status_ == LoginItemStatus::unavailable) {
    co_return;
  }
  // needsApproval counts as registered. Asking to enable it is a no-op, and asking to disable it
  // needs authentication.
  const bool isRegistered =
      self->status_ == LoginItemStatus::enabled || self->status_ == LoginItemStatus::needsApproval;
  if (enabled == isRegistered) {
    co_return;
  }
  // Each assignment is followed by its own emit, so listeners see isChanging and the cleared error
  // as two steps.
  self->isChanging_ = true;
  self->changed.emit();
  self->error_.reset();
  self->changed.emit();

  // The services stay alive for the awaits below; the controller itself is held only weakly.
  auto service = self->service_;
  std::optional<Expected<void, std::string>> result;
  if (enabled) {
    self.reset();
    if (!co_await currentTaskIsCancelled()) {
      result.emplace(co_await service->setEnabled(true));
    }
  } else {
    auto authentication = self->authentication_;
    // Set before the await so the destructor cancels an open prompt.
    self->isAwaitingAuthentication_ = true;
    self.reset();
    std::string reason = kDisableReason;
    const AuthenticationOutcome outcome = co_await authentication->authenticate(std::move(reason));
    const bool confirmed = outcome == AuthenticationOutcome::authenticated;
    // After the await the controller may be gone; then nothing more happens.
    self = weak.lock();
    if (!self) {
      co_return;
    }
    self->isAwaitingAuthentication_ = false;
    if (auto problem = unavailableAuthenticationMessage(outcome)) {
      // Nobody could be asked: the owner hears why the setting stays on.
      self->error_ = std::move(problem);
      self->changed.emit();
    }
    self.reset();
    // Refused, failed or cancelled authentication leaves result empty. The setting stays on and no
    // failure message is set.
    if (confirmed && !co_await currentTaskIsCancelled()) {
      result.emplace(co_await service->setEnabled(false));
    }
  }

  self = weak.lock();
  if (!self) {
    co_return;
  }
  // An empty result (cancelled or not confirmed) is not a failure; only a returned error sets the
  // fixed message.
  if (result && !result->hasValue()) {
    // The platform's own message is not shown: the owner gets one fixed sentence.
    self->error_ = kChangeFailedMessage;
    self->changed.emit();
  }
  // Also re-reads the status, so the shown state comes from the service rather than the request.
  self->finishChange();
}

void LaunchAtLoginController::finishChange() {
  refreshStatus();
  isChanging_ = false;
  changed.emit();
}

}  // namespace quellmar
