// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "desktop/DesktopBackend.h"
#include "util/Signal.h"

namespace quellmar {

class KWinBridge;
class ShellWorkspace;

// The window monitor on KWin: the script reports every minimize with whether it made it itself,
// and the monitor's status is the script's: protection is in force only while the script runs
// and has acknowledged a list of locked apps.
class KWinWindowMonitor final : public RuntimeWindowMonitoring {
 public:
  // `bridge` and `workspace` must outlive the monitor.
  KWinWindowMonitor(KWinBridge& bridge, ShellWorkspace& workspace,
                    DesktopBackend::MinimizeAction onMinimize);

  void watch(const std::vector<AppLockTarget>& targets) override { watched_ = targets; }
  void stopAll() override { watched_.clear(); }
  void bindStatus(ui::AppLockEnvironment& env) override;
  std::optional<std::string> enforcementProblem() const override;

 private:
  KWinBridge& bridge_;
  DesktopBackend::MinimizeAction onMinimize_;
  std::vector<AppLockTarget> watched_;
  Connection minimized_;
  Connection connection_;
};

}  // namespace quellmar
