// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process/ProgramFile.h"

namespace quellmar {

// The installed desktop entries as GIO sees them (deleted, Hidden=true, entries are not among
// them), read once, with the lookups that tie a window's process to its desktop-file ID. IDs
// carry the ".desktop" suffix, as g_app_info_get_id gives them.
class DesktopEntryIndex {
 public:
  struct Entry {
    std::string id;
    std::string filename;        // canonical path of the entry file
    std::string startupWmClass;  // empty when the entry has none
    // The file Exec runs: its program found on PATH, or, for "env …" and an interpreter given
    // a script ("python3 /path/app.py"), the program or script behind them.
    std::optional<ProgramFile> program;
    // `program` is a script: a process runs it as an argument of its interpreter.
    bool isScript = false;
  };

  // Reads every entry GIO knows now.
  static DesktopEntryIndex load();
  explicit DesktopEntryIndex(std::vector<Entry> entries);

  // `id` when an entry with exactly that ID exists.
  std::optional<std::string> entryWithId(std::string_view id) const;
  // The ID of the entry stored at `path` (compared after resolving links).
  std::optional<std::string> entryAtPath(const std::string& path) const;
  // Every entry, in ID order, whose StartupWMClass equals `wmClass`.
  std::vector<std::string> entriesWithStartupWmClass(std::string_view wmClass) const;
  // Every entry, in ID order, whose Exec runs what the process runs: the same file (also through
  // a hard or symbolic link) or a copy of it, whatever the process's file is called.
  std::vector<std::string> entriesRunning(const ProcessProgram& process) const;
  // A compositor's window: the app ID the shell gives it counts when it names an installed
  // entry; otherwise the program process `pid` runs, against the entries' Exec. Several entries
  // running the same program leave it unidentified rather than guessed.
  std::optional<std::string> entryForShellWindow(const std::string& shellAppId,
                                                 std::int32_t pid) const;
  // An X11 window the compositor shows through Xwayland, as the X11 desktop identifies one: the
  // shell's app ID (from the window's desktop-file hint) when it names an installed entry, then
  // WM_CLASS (class, then instance) against the entries' StartupWMClass, then WM_CLASS as an ID,
  // then the program `pid` runs. Compared without case: KWin gives WM_CLASS in lower case. More
  // than one entry on a route leaves it to the next; none, when no route names exactly one.
  std::optional<std::string> entryForX11Window(const std::string& shellAppId,
                                               const std::string& resourceClass,
                                               const std::string& resourceName,
                                               std::int32_t pid) const;
  // The WM_CLASS names (in lower case) that stand for `id` before its process is known: its
  // StartupWMClass and its ID without ".desktop", where no other entry claims the same name.
  std::vector<std::string> x11ClassNames(const std::string& id) const;

 private:
  std::vector<Entry> entries_;  // sorted by ID
};

}  // namespace quellmar
