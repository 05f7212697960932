// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <vector>

#include "services/QuellmarRuntimeWorkspace.h"

namespace quellmar {

class AppWindowMonitor;

// The runtime's window monitor on X11: owns the AppWindowMonitor and lets the runtime re-target it.
class X11RuntimeWindowMonitor final : public RuntimeWindowMonitoring {
 public:
  explicit X11RuntimeWindowMonitor(std::unique_ptr<AppWindowMonitor> monitor);
  ~X11RuntimeWindowMonitor() override;

  void watch(const std::vector<AppLockTarget>& targets) override;
  void stopAll() override;
  void bindStatus(ui::AppLockEnvironment& env) override;
  AppWindowMonitor& monitor() const { return *monitor_; }

 private:
  std::unique_ptr<AppWindowMonitor> monitor_;
};

}  // namespace quellmar
