// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/AppLockEnvironment.h"

namespace quellmar {

class AppWindowMonitor;

// Hands the pages the runtime's window monitor: its status view (Behavior tab, Privacy sheet) and
// the minimize-coverage notice of the Lock on Every Return card, redrawn as the monitor changes.
// `monitor` must outlive every page built from `env`.
void bindWindowMonitor(ui::AppLockEnvironment& env, AppWindowMonitor& monitor);

}  // namespace quellmar
