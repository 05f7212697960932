// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11/X11RuntimeWindowMonitor.h"

#include <utility>

#include "x11/AppWindowMonitor.h"
#include "x11/MainWindowMonitorBinding.h"

namespace quellmar {

// viewsProblem defaults to null when the session has no shell veil.
X11RuntimeWindowMonitor::X11RuntimeWindowMonitor(
    std::unique_ptr<AppWindowMonitor> monitor,
    std::function<std::optional<std::string>()> viewsProblem)
    : monitor_(std::move(monitor)), viewsProblem_(std::move(viewsProblem)) {}

X11RuntimeWindowMonitor::~X11RuntimeWindowMonitor() = default;

// The new targets are passed straight to the owned AppWindowMonitor.
void X11RuntimeWindowMonitor::watch(const std::vector<AppLockTarget>& targets) {
  monitor_->watch(targets);
}

void X11RuntimeWindowMonitor::stopAll() {
  monitor_->stopAll();
}

// With no callback there is no problem to report, and the status shows protection as fully on.
std::optional<std::string> X11RuntimeWindowMonitor::enforcementProblem() const {
  return viewsProblem_ ? viewsProblem_() : std::nullopt;
}

void X11RuntimeWindowMonitor::bindStatus(ui::AppLockEnvironment& env) {
  bindWindowMonitor(env, *monitor_);
}

}  // namespace quellmar
