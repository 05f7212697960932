// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include "tasks/Task.h"

namespace quellmar {

inline constexpr double kShieldFocusPollInterval = 0.025;
inline constexpr int kShieldFocusMaxChecks = 60;

// What the focus poll looks at. Both are read on the main thread between sleeps.
struct ShieldFocusProbe {
  // The chosen panel is still one of the shown panels (no dismiss happened meanwhile).
  std::function<bool()> isStillShown;
  // Quellmar is the active application and the chosen panel is its focused window.
  std::function<bool()> isKeyInActiveApp;
};

// Waits for the window manager to settle focus on a shield panel: the first check at once, then
// one every 25 ms, at most 60 checks, and two successes in a row answer true. A single success
// can be a transient state while the window manager is still moving focus, so one is not enough.
// Cancellation, an interrupted sleep or a panel that was taken down answers false.
Task<bool> awaitShieldFocus(ShieldFocusProbe probe);

}  // namespace quellmar
