// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/X11RuntimeWindowMonitor.h"

#include <utility>

#include "services/AppWindowMonitor.h"

namespace quellmar {

// Takes ownership of the monitor. watch and stopAll forward to it unchanged and never check it for
// null, so it must not be null.
X11RuntimeWindowMonitor::X11RuntimeWindowMonitor(std::unique_ptr<AppWindowMonitor> monitor)
    : monitor_(std::move(monitor)) {}

X11RuntimeWindowMonitor::~X11RuntimeWindowMonitor() = default;

void X11RuntimeWindowMonitor::watch(const std::vector<AppLockTarget>& targets) {
  monitor_->watch(targets);
}

void X11RuntimeWindowMonitor::stopAll() {
  monitor_->stopAll();
}

}  // namespace quellmar
