// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "model/AppLockTarget.h"
#include "tasks/Task.h"

namespace quellmar {

// The coordinator's only way to act on other running applications. Every call looks the process
// up afresh, so a process that ended, or whose identifier now belongs to another program, is
// never acted on.
class ProtectedApplicationControlling {
 public:
  virtual ~ProtectedApplicationControlling() = default;
  virtual bool isRunning(const AppLockTarget& target) = 0;
  // Sends the requests that hide every window of the application at once and answers through the
  // loop, never blocking it: true once every window is hidden (minimized, or withdrawn), false
  // when the process is gone or something stays visible at the implementation's deadline. A
  // shaded window is not hidden. The answer is delivered even if the awaiting task is cancelled.
  virtual Task<bool> hide(AppLockTarget target) = 0;
  // True when the target is the visible frontmost application.
  virtual bool isFrontmost(const AppLockTarget& target) = 0;
  virtual std::vector<AppLockTarget> runningTargets(
      const std::unordered_set<std::string>& bundleIdentifiers) = 0;
  // Brings the target forward; true when it ended up the visible frontmost application.
  // Sees the awaiting task's cancellation and answers false when cancelled.
  virtual Task<bool> activate(AppLockTarget target) = 0;
};

}  // namespace quellmar
