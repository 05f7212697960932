// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11/X11RuntimeWindowMonitor.h"

#include <utility>

#include "x11/AppWindowMonitor.h"
#include "x11/MainWindowMonitorBinding.h"

namespace quellmar {

X11RuntimeWindowMonitor::X11RuntimeWindowMonitor(std::unique_ptr<AppWindowMonitor> monitor)
    : monitor_(std::move(monitor)) {}

X11RuntimeWindowMonitor::~X11RuntimeWindowMonitor() = default;

void X11RuntimeWindowMonitor::watch(const std::vector<AppLockTarget>& targets) {
  monitor_->watch(targets);
}

void X11RuntimeWindowMonitor::stopAll() {
  monitor_->stopAll();
}

void X11RuntimeWindowMonitor::bindStatus(ui::AppLockEnvironment& env) {
  bindWindowMonitor(env, *monitor_);
}

}  // namespace quellmar
