// SPDX-License-Identifier: GPL-3.0-or-later
#include "process/ProcessInfo.h"

#include <glib.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

namespace quellmar {

namespace {

// Reads a process's facts from /proc: its stat line gives whether it lives, its start time and its
// parent, its environ gives one environment variable, and its root gives the Flatpak metadata,
// parsed with GLib's key-file reader. Each lookup reads its file afresh, so answers reflect the
// process as it is at the call, and any unreadable file yields none.
std::string procPath(std::int32_t pid, std::string_view entry) {
  return "/proc/" + std::to_string(pid) + "/" + std::string(entry);
}

// None when the file cannot be opened or a read fails; an empty file gives an empty string.
std::optional<std::string> readWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return std::nullopt;
  }
  std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) {
    return std::nullopt;
  }
  return content;
}

// Deleters so that unique_ptr frees GLib objects on every return path.
struct GKeyFileFree {
  void operator()(GKeyFile* file) const noexcept { g_key_file_free(file); }
};
struct GFree {
  void operator()(gchar* text) const noexcept { g_free(text); }
};

}  // namespace

std::optional<ProcessKey> currentProcessKey(std::int32_t pid) {
  if (pid <= 0) {
    return std::nullopt;
  }
  auto stat = readWholeFile(procPath(pid, "stat"));
  if (!stat) {
    return std::nullopt;
  }
  // The command name in parentheses may hold spaces and parentheses: fields follow the last ')'.
  const auto close = stat->rfind(')');
  if (close == std::string::npos) {
    return std::nullopt;
  }
  std::istringstream fields(stat->substr(close + 1));
  std::string state;
  fields >> state;  // field 3
  // Z is a zombie and X or x a dead process: neither counts as live.
  if (state.empty() || state == "Z" || state == "X" || state == "x") {
    return std::nullopt;
  }
  std::string skipped;
  // The first token was field 3, so this skips fields 4 through 21 (18 tokens) and the next read
  // is field 22.
  for (int field = 4; field < 22; ++field) {
    fields >> skipped;
  }
  std::uint64_t startTime = 0;
  if (!(fields >> startTime)) {
    return std::nullopt;
  }
  return ProcessKey{pid, startTime};
}

std::optional<std::int32_t> parentProcessIdentifier(std::int32_t pid) {
  if (pid <= 0) {
    return std::nullopt;
  }
  auto stat = readWholeFile(procPath(pid, "stat"));
  const auto close = stat ? stat->rfind(')') : std::string::npos;
  if (close == std::string::npos) {
    return std::nullopt;
  }
  std::istringstream fields(stat->substr(close + 1));
  std::string state;
  std::int32_t parent = 0;
  // The token after the state is field 4; a parent of 0, as for the first process, gives none.
  if (!(fields >> state >> parent) || parent <= 0) {
    return std::nullopt;
  }
  return parent;
}

bool isProcessAlive(const ProcessKey& key) {
  // A reused identifier carries a different start time, so an older key compares unequal.
  return currentProcessKey(key.pid) == key;
}

std::optional<std::string> processEnvironmentValue(std::int32_t pid, std::string_view name) {
  auto environ = readWholeFile(procPath(pid, "environ"));
  if (!environ) {
    return std::nullopt;
  }
  std::string_view rest(*environ);
  while (!rest.empty()) {
    const auto end = rest.find('\0');
    std::string_view entry = rest.substr(0, end);
    // The name must be followed by '=': looking up "PATH" does not match "PATHX=/bin".
    if (entry.size() > name.size() && entry.substr(0, name.size()) == name &&
        entry[name.size()] == '=') {
      std::string value(entry.substr(name.size() + 1));
      if (value.empty()) {
        return std::nullopt;
      }
      return value;
    }
    if (end == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(end + 1);
  }
  return std::nullopt;
}

std::optional<std::string> flatpakApplicationId(std::int32_t pid) {
  std::unique_ptr<GKeyFile, GKeyFileFree> keyFile(g_key_file_new());
  // Through /proc/PID/root the file is read as the process sees it inside its own root.
  if (!g_key_file_load_from_file(keyFile.get(), procPath(pid, "root/.flatpak-info").c_str(),
                                 G_KEY_FILE_NONE, nullptr)) {
    return std::nullopt;
  }
  std::unique_ptr<gchar, GFree> name(
      g_key_file_get_string(keyFile.get(), "Application", "name", nullptr));
  if (!name || !*name) {
    return std::nullopt;
  }
  return std::string(name.get());
}

}  // namespace quellmar
