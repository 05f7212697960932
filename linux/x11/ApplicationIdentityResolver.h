// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <xcb/xcb.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "process/DesktopEntryIndex.h"
#include "process/ProcessInfo.h"
#include "x11/XcbConnection.h"

namespace quellmar {

// Decides which installed applications a process may be: every desktop-file ID that some route
// names, in the order of the routes, so that whoever starts a program cannot hide what it is by
// adding a hint that names something else. Decided once per process and shared by all its
// windows. The cache is keyed by process identifier and start time, so a process that reuses an
// identifier is identified afresh.
//
// Routes: Flatpak's sandbox metadata; GIO_LAUNCHED_DESKTOP_FILE when GIO_LAUNCHED_DESKTOP_FILE_PID
// names this very process (children inherit both); BAMF_DESKTOP_FILE_HINT; _GTK_APPLICATION_ID;
// _KDE_NET_WM_DESKTOP_FILE; WM_CLASS against the entries' StartupWMClass; WM_CLASS as an ID;
// the program file against the entries' Exec. A hint counts only when it names an installed
// entry. The first ID is what the process calls itself; the caller picks among the rest.
class ApplicationIdentityResolver {
 public:
  explicit ApplicationIdentityResolver(XcbConnection& connection) : connection_(connection) {}

  // `windows`: the process's managed windows in client-list order; the hints of each count.
  // Empty when nothing names an installed entry.
  std::vector<std::string> identify(const ProcessKey& process,
                                    const std::vector<xcb_window_t>& windows);
  // What was decided for `process`, if it has been identified.
  std::optional<std::vector<std::string>> known(const ProcessKey& process) const;
  void forget(const ProcessKey& process);

 private:
  std::vector<std::string> resolve(const ProcessKey& process,
                                   const std::vector<xcb_window_t>& windows);

  XcbConnection& connection_;
  std::unordered_map<ProcessKey, std::vector<std::string>, ProcessKeyHash> cache_;
};

}  // namespace quellmar
