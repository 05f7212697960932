// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "coordinator/ProtectedApplicationControlling.h"

namespace quellmar {

class ShellBridge;
class KWinWorkspace;

// Acts on other running applications through Quellmar's script inside KWin. What runs, what is
// in front and what is minimized come from the script's reports; minimizing and activating are
// commands the script carries out and answers.
class KWinApplicationController final : public ProtectedApplicationControlling {
 public:
  // `bridge` and `workspace` must outlive every call.
  KWinApplicationController(ShellBridge& bridge, KWinWorkspace& workspace);

  bool isRunning(const AppLockTarget& target) override;
  // Minimizes every window of the process; true once the script reports all of them minimized
  // within its deadline, at once when they already are (the script minimizes a locked app's
  // windows as soon as it learns of the lock, so this is the usual case).
  Task<bool> hide(AppLockTarget target) override;
  bool isFrontmost(const AppLockTarget& target) override;
  std::vector<AppLockTarget> runningTargets(
      const std::unordered_set<std::string>& bundleIdentifiers) override;
  Task<bool> activate(AppLockTarget target) override;

 private:
  ShellBridge& bridge_;
  KWinWorkspace& workspace_;
};

}  // namespace quellmar
