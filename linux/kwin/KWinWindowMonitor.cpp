// SPDX-License-Identifier: GPL-3.0-or-later
#include "kwin/KWinWindowMonitor.h"

#include <algorithm>

#include "bridge/ShellWorkspace.h"
#include "kwin/KWinBridge.h"
#include "kwin/KWinEnforcement.h"
#include "kwin/KWinMonitoringStatus.h"
#include "ui/AppLockEnvironment.h"

namespace quellmar {

// Passes on minimizes only for targets that are currently watched, and turns every bridge
// connection change into enforcementChanged.
KWinWindowMonitor::KWinWindowMonitor(KWinBridge& bridge, ShellWorkspace& workspace,
                                     DesktopBackend::MinimizeAction onMinimize)
    : bridge_(bridge), onMinimize_(std::move(onMinimize)) {
  minimized_ = workspace.windowMinimized.connect([this](const AppLockTarget& target) {
    // A minimize of an app that is not in watched_, or any minimize after stopAll, is dropped.
    if (std::find(watched_.begin(), watched_.end(), target) != watched_.end()) {
      onMinimize_(target);
    }
  });
  connection_ = bridge_.connectionChanged.connect([this] { enforcementChanged.emit(); });
}

// This is the same message that the status panel's environment reports, converted to std::string;
// it is none while the script enforces.
std::optional<std::string> KWinWindowMonitor::enforcementProblem() const {
  if (auto problem = kwinEnforcementProblem(kwinEnforcement(bridge_))) {
    return problem->toStdString();
  }
  return std::nullopt;
}

void KWinWindowMonitor::bindStatus(ui::AppLockEnvironment& env) {
  // The lambdas keep a raw pointer to the bridge, so the bridge must outlive the environment that
  // stores them.
  KWinBridge* bridge = &bridge_;
  env.makeMonitoringStatus = [bridge](bool stricterSession) -> QWidget* {
    return new KWinMonitoringStatus(*bridge, stricterSession);
  };
  // Minimizes are seen (and locked apps kept minimized) exactly while the script enforces.
  env.minimizeCoverage = [bridge] {
    return ui::MinimizeCoverage{kwinEnforcement(*bridge) == KWinEnforcement::enforcing, false};
  };
  // The returned connection is the caller's to keep; redraw is followed for as long as it is held.
  env.observeMinimizeCoverage = [bridge](std::function<void()> redraw) {
    return bridge->connectionChanged.connect([redraw] { redraw(); });
  };
  env.enforcementProblem = [bridge] { return kwinEnforcementProblem(kwinEnforcement(*bridge)); };
}

}  // namespace quellmar
