// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11/DesktopEntryIndex.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>

namespace quellmar {

namespace {

// Deleter for the list g_app_info_get_all returns: frees the list and drops the reference held on
// each element.
struct GListOfObjectsFree {
  void operator()(GList* list) const noexcept { g_list_free_full(list, g_object_unref); }
};
struct GFree {
  void operator()(gchar* text) const noexcept { g_free(text); }
};

// Resolves links and relative parts; a null path or one realpath cannot resolve, such as a missing
// file, gives an empty string.
std::string canonicalPath(const char* path) {
  char resolved[PATH_MAX];
  if (!path || !realpath(path, resolved)) {
    return {};
  }
  return resolved;
}

}  // namespace

DesktopEntryIndex DesktopEntryIndex::load() {
  std::vector<Entry> entries;
  std::unique_ptr<GList, GListOfObjectsFree> all(g_app_info_get_all());
  for (GList* item = all.get(); item; item = item->next) {
    // Only desktop-file entries carry a file name, StartupWMClass and Exec; other GAppInfo kinds
    // and entries without an ID are skipped.
    if (!G_IS_DESKTOP_APP_INFO(item->data)) {
      continue;
    }
    auto* info = G_DESKTOP_APP_INFO(item->data);
    const char* id = g_app_info_get_id(G_APP_INFO(info));
    if (!id || !*id) {
      continue;
    }
    Entry entry;
    entry.id = id;
    entry.filename = canonicalPath(g_desktop_app_info_get_filename(info));
    if (const char* wmClass = g_desktop_app_info_get_startup_wm_class(info)) {
      entry.startupWmClass = wmClass;
    }
    // Exec's program may be a bare name such as "gedit"; it is looked up in PATH and
    // canonicalised, so a link in /usr/bin compares equal to the file it points to.
    if (const char* program = g_app_info_get_executable(G_APP_INFO(info)); program && *program) {
      std::unique_ptr<gchar, GFree> found(g_find_program_in_path(program));
      entry.executable = canonicalPath(found.get());
    }
    entries.push_back(std::move(entry));
  }
  return DesktopEntryIndex(std::move(entries));
}

DesktopEntryIndex::DesktopEntryIndex(std::vector<Entry> entries) : entries_(std::move(entries)) {
  // Sorting by ID makes the linear scans below return the first match in ID order when several
  // entries share a class or a program.
  std::sort(entries_.begin(), entries_.end(),
            [](const Entry& a, const Entry& b) { return a.id < b.id; });
}

std::optional<std::string> DesktopEntryIndex::entryWithId(std::string_view id) const {
  for (const auto& entry : entries_) {
    if (entry.id == id) {
      return entry.id;
    }
  }
  return std::nullopt;
}

std::optional<std::string> DesktopEntryIndex::entryAtPath(const std::string& path) const {
  const std::string canonical = canonicalPath(path.c_str());
  // An unresolvable path is turned away here because entries whose file could not be resolved
  // store an empty filename and would otherwise match it.
  if (canonical.empty()) {
    return std::nullopt;
  }
  for (const auto& entry : entries_) {
    if (entry.filename == canonical) {
      return entry.id;
    }
  }
  return std::nullopt;
}

std::optional<std::string> DesktopEntryIndex::entryWithStartupWmClass(
    std::string_view wmClass) const {
  // Entries without StartupWMClass store an empty string, so an empty class would match all of
  // them.
  if (wmClass.empty()) {
    return std::nullopt;
  }
  for (const auto& entry : entries_) {
    if (entry.startupWmClass == wmClass) {
      return entry.id;
    }
  }
  return std::nullopt;
}

std::optional<std::string> DesktopEntryIndex::entryRunning(std::string_view executable) const {
  if (executable.empty()) {
    return std::nullopt;
  }
  for (const auto& entry : entries_) {
    if (entry.executable == executable) {
      return entry.id;
    }
  }
  return std::nullopt;
}

}  // namespace quellmar
