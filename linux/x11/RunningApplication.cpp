// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11/RunningApplication.h"

#include <algorithm>

namespace quellmar {

// Only windows that still exist count; an application whose windows all skip the taskbar, or that
// has none, is not regular.
bool RunningApplication::isRegular() const {
  return std::any_of(windowStates.begin(), windowStates.end(),
                     [](const WindowState& state) { return state.exists && !state.skipsTaskbar; });
}

// all_of is true on an empty list, so an application whose only windows are ones Quellmar unmapped
// counts as hidden, while one with no windows of either kind does not.
bool RunningApplication::isHidden() const {
  return (!windowStates.empty() || !unmappedWindows.empty()) &&
         std::all_of(windowStates.begin(), windowStates.end(),
                     [](const WindowState& state) { return state.isMinimized(); });
}

std::vector<RunningApplication> readRunningApplications(XcbConnection& connection,
                                                        ApplicationIdentityResolver& resolver,
                                                        std::optional<std::int32_t> onlyPid) {
  const auto clients = readClientList(connection);
  const auto pids = readWindowProcessIds(connection, clients);

  // A vector rather than a map keeps groups in the order each process's first window appears in
  // the client list; windows without a process identifier, or of another process when onlyPid is
  // set, are left out.
  std::vector<std::pair<std::int32_t, std::vector<xcb_window_t>>> groups;
  for (std::size_t i = 0; i < clients.size(); ++i) {
    if (!pids[i] || (onlyPid && *pids[i] != *onlyPid)) {
      continue;
    }
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const auto& item) { return item.first == *pids[i]; });
    if (group == groups.end()) {
      groups.emplace_back(*pids[i], std::vector<xcb_window_t>{clients[i]});
    } else {
      group->second.push_back(clients[i]);
    }
  }

  std::vector<RunningApplication> applications;
  for (auto& [pid, windows] : groups) {
    // The key pairs the identifier with the process's start, which the resolver's cache uses to
    // tell a reused identifier apart.
    auto key = currentProcessKey(pid);
    if (!key) {
      continue;  // ended; its windows are about to go
    }
    RunningApplication application;
    application.process = *key;
    const auto states = readWindowStates(connection, windows);
    for (std::size_t i = 0; i < windows.size(); ++i) {
      // A window destroyed since the list was read no longer counts.
      if (states[i].exists) {
        application.windows.push_back(windows[i]);
        application.windowStates.push_back(states[i]);
      }
    }
    if (application.windows.empty()) {
      continue;
    }
    // Only windows that still exist are handed on, so only their hints decide the identity.
    application.identifiers = resolver.identify(*key, application.windows);
    if (!application.identifiers.empty()) {
      application.identifier = application.identifiers.front();
    }
    applications.push_back(std::move(application));
  }
  return applications;
}

}  // namespace quellmar
