// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "coordinator/ProtectedApplicationControlling.h"

namespace quellmar {

class ShellBridge;
class ShellWorkspace;

// Acts on other running applications through Quellmar's code inside the desktop shell (the KWin
// script or the GNOME Shell extension). What runs, what is in front and what is minimized come
// from its reports; minimizing and activating are commands it carries out and answers.
class ShellApplicationController final : public ProtectedApplicationControlling {
 public:
  // `bridge` and `workspace` must outlive every call.
  ShellApplicationController(ShellBridge& bridge, ShellWorkspace& workspace);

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
  ShellWorkspace& workspace_;
};

}  // namespace quellmar
