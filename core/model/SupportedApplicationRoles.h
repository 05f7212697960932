// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quellmar {

// Why a desktop application is never locked, whatever the settings say. Locking one of these
// would hide the prompt that unlocks, or lock the owner out of the tools needed to recover.
enum class EssentialRole {
  quellmar,             // Quellmar itself
  authenticationAgent,  // a polkit agent: it shows the very prompt that unlocks
  desktopShell,         // the shell, a panel, a screen locker
  terminal,
  fileManager,
  systemMonitor,
  systemSettings,
};

// The role of the application with this desktop-file ID (".desktop" included) and these
// desktop-entry Categories, or none when it may be protected. Well-known IDs are matched
// exactly; any other entry by its categories (TerminalEmulator, FileManager, Monitor, Settings,
// DesktopSettings).
std::optional<EssentialRole> essentialRoleOf(std::string_view desktopFileId,
                                             const std::vector<std::string>& categories);

// Whether an app stored under this desktop-file ID may be locked, judged by its ID alone: the
// supported-app rule and the well-known essential IDs. The desktop side adds what only the
// installed entry can tell (its categories).
bool isProtectableBundleIdentifier(std::string_view desktopFileId);

}  // namespace quellmar
