// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    std::string executable;      // canonical path of Exec's program, empty when not found
  };

  // Reads every entry GIO knows now.
  static DesktopEntryIndex load();
  explicit DesktopEntryIndex(std::vector<Entry> entries);

  // `id` when an entry with exactly that ID exists.
  std::optional<std::string> entryWithId(std::string_view id) const;
  // The ID of the entry stored at `path` (compared after resolving links).
  std::optional<std::string> entryAtPath(const std::string& path) const;
  // The first entry, in ID order, whose StartupWMClass equals `wmClass`.
  std::optional<std::string> entryWithStartupWmClass(std::string_view wmClass) const;
  // The first entry, in ID order, whose Exec runs the program at canonical path `executable`.
  std::optional<std::string> entryRunning(std::string_view executable) const;

 private:
  std::vector<Entry> entries_;  // sorted by ID
};

}  // namespace quellmar
