// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "process/ProcessInfo.h"
#include "x11/ApplicationIdentityResolver.h"
#include "x11/WindowQueries.h"
#include "x11/XcbConnection.h"

namespace quellmar {

// A running application: a live process that owns managed client windows, read afresh.
struct RunningApplication {
  ProcessKey process;
  // Every installed entry some identification route names for it, the one it names itself
  // first; empty when it could not be identified.
  std::vector<std::string> identifiers;
  std::optional<std::string> identifier;  // the first of them
  std::vector<xcb_window_t> windows;      // in the manager's mapping order
  std::vector<WindowState> windowStates;  // one per window

  // It shows in the taskbar: some window of it does not skip it.
  bool isRegular() const;
  // Every window of it is minimized.
  bool isHidden() const;
};

// Every running application, in the order its first window was mapped; with `onlyPid`, at most
// the one process with that identifier.
std::vector<RunningApplication> readRunningApplications(
    XcbConnection& connection, ApplicationIdentityResolver& resolver,
    std::optional<std::int32_t> onlyPid = std::nullopt);

}  // namespace quellmar
