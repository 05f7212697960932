// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where the bridge (bridge/ShellBridgeProtocol.h) meets Quellmar's GNOME Shell extension
// (data/gnome-shell/): the extension calls Quellmar's object kObjectPath, interface kInterface,
// from inside the Shell, and Quellmar accepts only calls from the owner of org.gnome.Shell. The
// extension draws the shield itself ("cover") and offers the tray menu's rows in the top bar.
// Quellmar cannot load it: the owner enables it once, and GNOME loads it at the next login. It
// outlives Quellmar and keeps the protected apps minimized when Quellmar is gone, unless
// Quellmar told it to stand down ("standDown") on an authenticated quit.

namespace quellmar::gnomebridge {

inline constexpr const char* kObjectPath = "/io/quellmar/Quellmar/GnomeShellBridge";
inline constexpr const char* kInterface = "io.quellmar.GnomeShellBridge1";
inline constexpr const char* kShellService = "org.gnome.Shell";
// The Shell's dialogs can take a moment longer to show than KWin's script takes to act.
inline constexpr int kCommandDeadlineMs = 2000;
// How long an authenticated quit waits for the extension to confirm it stood down; without the
// answer Quellmar quits anyway and the extension stays closed.
inline constexpr int kStandDownDeadlineMs = 400;

}  // namespace quellmar::gnomebridge
