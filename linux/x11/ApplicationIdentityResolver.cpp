// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11/ApplicationIdentityResolver.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "x11/WindowQueries.h"

namespace quellmar {

namespace {

constexpr std::string_view kDesktopSuffix = ".desktop";

// Appends ".desktop" only when the name lacks it, so "firefox" becomes "firefox.desktop" while
// "org.gnome.Maps.desktop" stays as is, and either form of a hint finds the same entry.
std::string withDesktopSuffix(std::string name) {
  if (name.size() < kDesktopSuffix.size() ||
      name.compare(name.size() - kDesktopSuffix.size(), kDesktopSuffix.size(), kDesktopSuffix) !=
          0) {
    name += kDesktopSuffix;
  }
  return name;
}

std::string lowercased(std::string text) {
  // Casting each char to unsigned char keeps bytes above 127 a valid argument for std::tolower.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// True only when the launcher variable holds exactly this process's identifier: a child that
// inherited the variables from a launched parent carries the parent's number, and text such as
// "1234x" or a number past the int32 range fails the parse or the end check.
bool launchedDesktopFileIsOwn(std::int32_t pid) {
  auto launcherPid = processEnvironmentValue(pid, "GIO_LAUNCHED_DESKTOP_FILE_PID");
  if (!launcherPid) {
    return false;
  }
  std::int32_t value = 0;
  const char* end = launcherPid->data() + launcherPid->size();
  auto [ptr, error] = std::from_chars(launcherPid->data(), end, value);
  return error == std::errc() && ptr == end && value == pid;
}

}  // namespace

std::vector<std::string> ApplicationIdentityResolver::identify(
    const ProcessKey& process, const std::vector<xcb_window_t>& windows) {
  // A cached answer is returned whatever windows are passed now, so the first call for a process
  // fixes its identity.
  if (auto found = cache_.find(process); found != cache_.end()) {
    return found->second;
  }
  // A record of an earlier process under this identifier is stale now.
  std::erase_if(cache_, [&](const auto& item) { return item.first.pid == process.pid; });
  auto identity = resolve(process, windows);
  cache_.emplace(process, identity);
  return identity;
}

std::optional<std::vector<std::string>> ApplicationIdentityResolver::known(
    const ProcessKey& process) const {
  if (auto found = cache_.find(process); found != cache_.end()) {
    return found->second;
  }
  return std::nullopt;
}

void ApplicationIdentityResolver::forget(const ProcessKey& process) {
  cache_.erase(process);
}

std::vector<std::string> ApplicationIdentityResolver::resolve(
    const ProcessKey& process, const std::vector<xcb_window_t>& windows) {
  const auto index = DesktopEntryIndex::load();
  const std::int32_t pid = process.pid;
  std::vector<std::string> ids;
  // Keeps only the first occurrence of each ID, so a later route naming the same entry again does
  // not move it, and the route order survives.
  auto add = [&](std::optional<std::string> id) {
    if (id && std::find(ids.begin(), ids.end(), *id) == ids.end()) {
      ids.push_back(std::move(*id));
    }
  };

  if (auto appId = flatpakApplicationId(pid)) {
    add(index.entryWithId(withDesktopSuffix(*appId)));
  }
  if (launchedDesktopFileIsOwn(pid)) {
    if (auto path = processEnvironmentValue(pid, "GIO_LAUNCHED_DESKTOP_FILE")) {
      add(index.entryAtPath(*path));
    }
  }
  if (auto path = processEnvironmentValue(pid, "BAMF_DESKTOP_FILE_HINT")) {
    add(index.entryAtPath(*path));
  }
  // All windows are tried for GTK's application ID before any is tried for KDE's desktop file.
  for (xcb_atom_t property :
       {connection_.atoms().gtkApplicationId, connection_.atoms().kdeDesktopFile}) {
    for (xcb_window_t window : windows) {
      if (auto name = readTextProperty(connection_, window, property)) {
        add(index.entryWithId(withDesktopSuffix(*name)));
      }
    }
  }
  std::vector<WmClass> classes;
  for (xcb_window_t window : windows) {
    if (auto wmClass = readWmClass(connection_, window)) {
      classes.push_back(std::move(*wmClass));
    }
  }
  for (const auto& wmClass : classes) {
    for (const auto& name : {wmClass.className, wmClass.instance}) {
      for (auto& id : index.entriesWithStartupWmClass(name)) {
        add(std::move(id));
      }
    }
  }
  // Class and instance are also tried as IDs themselves, first as written and then lowercased, so
  // a class "Gimp" can find "gimp.desktop"; empty names are skipped.
  for (const auto& wmClass : classes) {
    for (const auto& name : {wmClass.className, wmClass.instance}) {
      if (!name.empty()) {
        add(index.entryWithId(withDesktopSuffix(name)));
        add(index.entryWithId(withDesktopSuffix(lowercased(name))));
      }
    }
  }
  if (auto program = processProgram(pid)) {
    for (auto& id : index.entriesRunning(*program)) {
      add(std::move(id));
    }
  }
  return ids;
}

}  // namespace quellmar
