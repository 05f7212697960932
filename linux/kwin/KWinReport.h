// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "bridge/BridgeReport.h"

namespace quellmar {

// The script's reports are the shared bridge's.
using KWinWindow = BridgeWindow;
using KWinReport = BridgeReport;
using KWinCursor = BridgeCursor;

}  // namespace quellmar
