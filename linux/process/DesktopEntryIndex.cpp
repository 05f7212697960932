// SPDX-License-Identifier: GPL-3.0-or-later
#include "process/DesktopEntryIndex.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <memory>
#include <string_view>

namespace quellmar {

namespace {

// Each element of the list is unreferenced as it is freed, which is what g_app_info_get_all's
// result needs, since the list owns its objects.
struct GListOfObjectsFree {
  void operator()(GList* list) const noexcept { g_list_free_full(list, g_object_unref); }
};
struct GFree {
  void operator()(gchar* text) const noexcept { g_free(text); }
};

// Resolves symlinks and relative parts so two spellings of one file compare equal; a null path or
// one that does not resolve, such as a missing file, gives an empty string.
std::string canonicalPath(const char* path) {
  char resolved[PATH_MAX];
  if (!path || !realpath(path, resolved)) {
    return {};
  }
  return resolved;
}

struct GStrvFree {
  void operator()(gchar** list) const noexcept { g_strfreev(list); }
};

// Looks the name up on PATH as a shell would; none when it is not found there, and the found path
// is freed once programFileAt has used it.
std::optional<ProgramFile> programOnPath(const char* name) {
  std::unique_ptr<gchar, GFree> found(g_find_program_in_path(name));
  if (!found) {
    return std::nullopt;
  }
  return programFileAt(found.get());
}

// Programs that run what their arguments name; an entry that starts one of them is identified by
// the script it gives it. A process's own executable would be the interpreter, shared with every
// other program written in that language.
bool isInterpreter(std::string_view name) {
  // The name is reduced before the lookup: "/usr/bin/python3.11" loses its directory to
  // "python3.11", then everything from the first digit to "python". A name that starts with a
  // digit is kept whole, because `versioned` must be above zero.
  static constexpr std::array<std::string_view, 14> kInterpreters = {
      "sh",  "bash", "dash", "python", "perl", "ruby",  "node",
      "gjs", "java", "mono", "lua",    "wish", "tclsh", "flatpak"};
  if (const auto slash = name.rfind('/'); slash != std::string_view::npos) {
    name.remove_prefix(slash + 1);
  }
  // python3, python3.11, lua5.4
  const auto versioned = name.find_first_of("0123456789");
  if (versioned != std::string_view::npos && versioned > 0) {
    name = name.substr(0, versioned);
  }
  return std::find(kInterpreters.begin(), kInterpreters.end(), name) != kInterpreters.end();
}

// False when the file cannot be opened or is shorter than two bytes.
bool startsWithShebang(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  char magic[2] = {};
  return file.read(magic, 2) && magic[0] == '#' && magic[1] == '!';
}

// Fills the entry's program from its command line.
void findProgram(GAppInfo* info, DesktopEntryIndex::Entry& entry) {
  // A missing or unparsable command line leaves `entry.program` unset, and runs() never matches
  // such an entry.
  const char* commandLine = g_app_info_get_commandline(info);
  gchar** parsed = nullptr;
  if (!commandLine || !g_shell_parse_argv(commandLine, nullptr, &parsed, nullptr)) {
    return;
  }
  std::unique_ptr<gchar*, GStrvFree> argv(parsed);
  std::size_t at = 0;
  auto name = [&](std::size_t i) { return std::string_view(argv.get()[i]); };
  // env runs the program after its options and assignments.
  if (argv.get()[at] && (name(at) == "env" || name(at).ends_with("/env"))) {
    ++at;
    auto isAssignment = [](std::string_view word) {
      const auto equals = word.find('=');
      return equals != std::string_view::npos && equals > 0;
    };
    while (argv.get()[at] && (name(at).starts_with('-') || isAssignment(name(at)))) {
      ++at;
    }
  }
  if (!argv.get()[at]) {
    return;
  }
  // A program found on PATH that begins with "#!" is a script, so its process's executable will be
  // the interpreter, and runs() looks for the file among the process's arguments instead.
  if (!isInterpreter(name(at))) {
    entry.program = programOnPath(argv.get()[at]);
    entry.isScript = entry.program && startsWithShebang(entry.program->path);
    return;
  }
  // Options and desktop field codes such as %U are passed over. Only an absolute first operand
  // names the script; a relative one, or none at all, leaves the entry without a program.
  for (++at; argv.get()[at]; ++at) {
    if (name(at).starts_with('-') || name(at).starts_with('%')) {
      continue;
    }
    if (name(at).starts_with('/')) {
      entry.program = programFileAt(argv.get()[at]);
      entry.isScript = entry.program.has_value();
    }
    return;  // the first operand is the script, or a name no file stands for
  }
}

// A script entry matches when any argument of the process is its file; any other entry matches
// only the process's executable.
bool runs(const DesktopEntryIndex::Entry& entry, const ProcessProgram& process) {
  if (!entry.program) {
    return false;
  }
  if (!entry.isScript) {
    return process.executable && isSameProgram(*process.executable, *entry.program);
  }
  return std::any_of(process.arguments.begin(), process.arguments.end(),
                     [&](const ProgramFile& file) { return isSameProgram(file, *entry.program); });
}

}  // namespace

// Infos that are not desktop entries, or have no id, are skipped. Entries whose program could not
// be found are still kept, so lookups by id, path or class can find them.
DesktopEntryIndex DesktopEntryIndex::load() {
  std::vector<Entry> entries;
  std::unique_ptr<GList, GListOfObjectsFree> all(g_app_info_get_all());
  for (GList* item = all.get(); item; item = item->next) {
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
    findProgram(G_APP_INFO(info), entry);
    entries.push_back(std::move(entry));
  }
  return DesktopEntryIndex(std::move(entries));
}

// Sorting by id fixes the order in which the list-returning lookups give their ids.
DesktopEntryIndex::DesktopEntryIndex(std::vector<Entry> entries) : entries_(std::move(entries)) {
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

// Both sides are canonical, so a symlinked path to an entry's file matches it; a path that does
// not resolve gives none.
std::optional<std::string> DesktopEntryIndex::entryAtPath(const std::string& path) const {
  const std::string canonical = canonicalPath(path.c_str());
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

std::vector<std::string> DesktopEntryIndex::entriesWithStartupWmClass(
    std::string_view wmClass) const {
  std::vector<std::string> ids;
  // Entries without StartupWMClass hold an empty class, so an empty query would match all of them.
  if (wmClass.empty()) {
    return ids;
  }
  for (const auto& entry : entries_) {
    if (entry.startupWmClass == wmClass) {
      ids.push_back(entry.id);
    }
  }
  return ids;
}

std::vector<std::string> DesktopEntryIndex::entriesRunning(const ProcessProgram& process) const {
  std::vector<std::string> ids;
  for (const auto& entry : entries_) {
    if (runs(entry, process)) {
      ids.push_back(entry.id);
    }
  }
  return ids;
}

// The shell's own id wins when the index has it. Otherwise the process's program decides, but only
// when exactly one entry runs it, since two would be a guess.
std::optional<std::string> DesktopEntryIndex::entryForShellWindow(const std::string& shellAppId,
                                                                  std::int32_t pid) const {
  if (!shellAppId.empty()) {
    if (auto id = entryWithId(shellAppId)) {
      return id;
    }
  }
  if (auto program = processProgram(pid)) {
    if (auto found = entriesRunning(*program); found.size() == 1) {
      return found.front();
    }
  }
  return std::nullopt;
}

namespace {

std::string lowercase(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// The id must be longer than the suffix, so ".desktop" alone is returned unchanged while
// "mail.desktop" becomes "mail".
std::string withoutDesktopSuffix(const std::string& id) {
  constexpr std::string_view suffix = ".desktop";
  if (id.size() > suffix.size() && id.ends_with(suffix)) {
    return id.substr(0, id.size() - suffix.size());
  }
  return id;
}

}  // namespace

std::optional<std::string> DesktopEntryIndex::entryForX11Window(const std::string& shellAppId,
                                                                const std::string& resourceClass,
                                                                const std::string& resourceName,
                                                                std::int32_t pid) const {
  if (!shellAppId.empty()) {
    if (auto id = entryWithId(shellAppId)) {
      return id;
    }
  }
  // The class is tried before the name at each step.
  const std::string names[] = {lowercase(resourceClass), lowercase(resourceName)};
  // None as soon as a second entry matches, so an ambiguous step falls through to the next one
  // instead of picking either.
  const auto only = [this](auto&& matches) -> std::optional<std::string> {
    std::optional<std::string> found;
    for (const auto& entry : entries_) {
      if (matches(entry)) {
        if (found) {
          return std::nullopt;
        }
        found = entry.id;
      }
    }
    return found;
  };
  for (const auto& name : names) {
    if (name.empty()) {
      continue;
    }
    if (auto id = only([&](const Entry& e) { return lowercase(e.startupWmClass) == name; })) {
      return id;
    }
  }
  // Compared with the id only after no StartupWMClass matched: class "Firefox" finds
  // "firefox.desktop" here when no entry declares that class.
  for (const auto& name : names) {
    if (name.empty()) {
      continue;
    }
    if (auto id =
            only([&](const Entry& e) { return lowercase(withoutDesktopSuffix(e.id)) == name; })) {
      return id;
    }
  }
  // A pid of zero or below is never handed to processProgram.
  if (auto program = pid > 0 ? processProgram(pid) : std::nullopt) {
    if (auto found = entriesRunning(*program); found.size() == 1) {
      return found.front();
    }
  }
  return std::nullopt;
}

// For the entry "org.app.desktop" with StartupWMClass "App", the candidates are "app" and
// "org.app". Repeats are dropped, and a candidate is kept only when no other entry's class or id
// yields the same name.
std::vector<std::string> DesktopEntryIndex::x11ClassNames(const std::string& id) const {
  std::vector<std::string> names;
  for (const auto& entry : entries_) {
    if (entry.id != id) {
      continue;
    }
    for (auto name : {lowercase(entry.startupWmClass), lowercase(withoutDesktopSuffix(entry.id))}) {
      if (name.empty() || std::find(names.begin(), names.end(), name) != names.end()) {
        continue;
      }
      // A name two entries share says nothing about which one a window is.
      const bool shared = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& other) {
        return other.id != id && (lowercase(other.startupWmClass) == name ||
                                  lowercase(withoutDesktopSuffix(other.id)) == name);
      });
      if (!shared) {
        names.push_back(std::move(name));
      }
    }
  }
  return names;
}

}  // namespace quellmar
