// SPDX-License-Identifier: GPL-3.0-or-later
#include "bridge/ShellApplicationController.h"

#include "bridge/ShellBridge.h"
#include "bridge/ShellWorkspace.h"
#include "model/SupportedApplication.h"

namespace quellmar {

ShellApplicationController::ShellApplicationController(ShellBridge& bridge,
                                                       ShellWorkspace& workspace)
    : bridge_(bridge), workspace_(workspace) {}

// Requires both that isSupportedBundleIdentifier accepts the bundle (it is given Quellmar's own
// identifier too) and that the workspace's reports show it running.
bool ShellApplicationController::isRunning(const AppLockTarget& target) {
  return isSupportedBundleIdentifier(target.bundleIdentifier, std::string(kOwnBundleIdentifier)) &&
         workspace_.isRunning(target);
}

Task<bool> ShellApplicationController::hide(AppLockTarget target) {
  if (!isRunning(target)) {
    co_return false;
  }
  // No command is sent when the workspace already reports every window hidden.
  if (workspace_.isHidden(target)) {
    co_return true;
  }
  const bool done =
      co_await bridge_.minimize(target.processIdentifier, workspace_.scriptDesktopFile(target));
  // The bridge's true only means the script answered ok. Running and hidden are read again from
  // the workspace, so a process that exited meanwhile gives false.
  co_return done&& isRunning(target) && workspace_.isHidden(target);
}

bool ShellApplicationController::isFrontmost(const AppLockTarget& target) {
  return isRunning(target) && workspace_.isFrontmost(target);
}

std::vector<AppLockTarget> ShellApplicationController::runningTargets(
    const std::unordered_set<std::string>& bundleIdentifiers) {
  std::vector<AppLockTarget> targets;
  for (auto& target : workspace_.runningTargets(bundleIdentifiers)) {
    if (isRunning(target)) {
      targets.push_back(std::move(target));
    }
  }
  return targets;
}

Task<bool> ShellApplicationController::activate(AppLockTarget target) {
  if (co_await currentTaskIsCancelled() || !isRunning(target)) {
    co_return false;
  }
  // The restore that follows is Quellmar's own, not another client's.
  workspace_.expectOwnActivation(target.processIdentifier, true);
  const bool done =
      co_await bridge_.activate(target.processIdentifier, workspace_.scriptDesktopFile(target));
  workspace_.expectOwnActivation(target.processIdentifier, false);
  // Cancellation is checked again because the task may have been cancelled while it waited on the
  // script.
  if (co_await currentTaskIsCancelled()) {
    co_return false;
  }
  co_return done&& isFrontmost(target);
}

}  // namespace quellmar
