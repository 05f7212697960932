// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/QuellmarRuntimeWorkspace.h"

namespace quellmar {

class AppWindowMonitor;

// The runtime's window monitor on X11: owns the AppWindowMonitor and lets the runtime re-target it.
class X11RuntimeWindowMonitor final : public RuntimeWindowMonitoring {
 public:
  // `viewsProblem`, where given, says why the desktop shell's own views may still show locked
  // apps (X11ShellVeil::problem); the status says it in place of "Protection is on".
  explicit X11RuntimeWindowMonitor(
      std::unique_ptr<AppWindowMonitor> monitor,
      std::function<std::optional<std::string>()> viewsProblem = nullptr);
  ~X11RuntimeWindowMonitor() override;

  void watch(const std::vector<AppLockTarget>& targets) override;
  void stopAll() override;
  void bindStatus(ui::AppLockEnvironment& env) override;
  std::optional<std::string> enforcementProblem() const override;
  AppWindowMonitor& monitor() const { return *monitor_; }
  // A subscription that lives as long as the monitor.
  void keep(Connection connection) { kept_.push_back(std::move(connection)); }

 private:
  std::unique_ptr<AppWindowMonitor> monitor_;
  std::function<std::optional<std::string>()> viewsProblem_;
  std::vector<Connection> kept_;
};

}  // namespace quellmar
