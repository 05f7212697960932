// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "coordinator/SystemAuthenticating.h"
#include "services/LoginItemServicing.h"
#include "tasks/Task.h"
#include "text/Translation.h"
#include "util/Signal.h"

namespace quellmar {

// The launch-at-login state a settings section shows, and the one way to change it. Turning it
// on is free; turning it off weakens protection and needs the owner's authentication, through
// an authenticator of this controller's own (never the coordinator's, whose prompt it would end).
//
// Lives on the main thread. Created through create(), because a change in progress holds it
// only weakly. The desktop shell builds one with its own services through
// createLaunchAtLoginController() (linux/services/LaunchAtLoginDefaults.h).
//
// setLaunchAtLogin() returns a lazily started task: spawn(loop, controller->setLaunchAtLogin(on))
// on the main-thread TaskLoop. Cancelling that task counts as "the task is cancelled" for the
// change's checks.
class LaunchAtLoginController : public std::enable_shared_from_this<LaunchAtLoginController> {
 public:
  // Shown through tx().
  static constexpr const char* kChangeFailedMessage = txNoop(
      "The login setting could not be changed. Check your desktop\u2019s autostart settings and "
      "try again.");

  // Both services are required; `authentication` should be this controller's own.
  // Throws std::invalid_argument for a missing one.
  static std::shared_ptr<LaunchAtLoginController> create(
      std::shared_ptr<LoginItemServicing> service,
      std::shared_ptr<SystemAuthenticating> authentication);
  ~LaunchAtLoginController();
  LaunchAtLoginController(const LaunchAtLoginController&) = delete;
  LaunchAtLoginController& operator=(const LaunchAtLoginController&) = delete;

  LoginItemStatus status() const { return status_; }
  bool isChanging() const { return isChanging_; }
  const std::optional<std::string>& error() const { return error_; }
  // Emitted after every assignment of status, isChanging or error.
  Signal<> changed;

  void refreshStatus();
  [[nodiscard]] Task<void> setLaunchAtLogin(bool enabled);

 private:
  LaunchAtLoginController(std::shared_ptr<LoginItemServicing> service,
                          std::shared_ptr<SystemAuthenticating> authentication);
  static Task<void> change(std::weak_ptr<LaunchAtLoginController> weak, bool enabled);
  void finishChange();

  std::shared_ptr<LoginItemServicing> service_;
  std::shared_ptr<SystemAuthenticating> authentication_;
  LoginItemStatus status_ = LoginItemStatus::unavailable;
  bool isChanging_ = false;
  bool isAwaitingAuthentication_ = false;
  std::optional<std::string> error_;
};

}  // namespace quellmar
