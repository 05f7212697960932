// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where the bridge (bridge/ShellBridgeProtocol.h) meets Quellmar's script inside KWin: the
// script (data/kwin/quellmar.js) calls Quellmar's object kObjectPath, interface kInterface, and
// Quellmar accepts only calls from the owner of org.kde.KWin. The script keeps Quellmar's own
// full-screen shield windows above ("shield") and never draws one itself.

#include "bridge/ShellBridgeProtocol.h"

namespace quellmar::kwinbridge {

using shellbridge::kHeartbeatMs;
using shellbridge::kStaleMs;
using shellbridge::kVersion;
inline constexpr const char* kObjectPath = "/io/quellmar/Quellmar/KWinBridge";
inline constexpr const char* kInterface = "io.quellmar.KWinBridge1";
inline constexpr const char* kKWinService = "org.kde.KWin";
inline constexpr const char* kScriptingPath = "/Scripting";
inline constexpr const char* kScriptingInterface = "org.kde.kwin.Scripting";
// The name the script is loaded under, so that it can be found, replaced and unloaded.
inline constexpr const char* kPluginName = "io.quellmar.Quellmar";
// The script Quellmar runs in KWin as it ends (data/kwin/quellmar-unveil.js, installed beside
// the first): it gives back the opacity of every window the first one veiled. It stays loaded
// under this name until the next Quellmar takes it out.
inline constexpr const char* kUnveilPluginName = "io.quellmar.Quellmar.Unveil";
inline constexpr const char* kUnveilScriptFile = "quellmar-unveil.js";

}  // namespace quellmar::kwinbridge
