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
  // Client windows Quellmar unmapped itself and has not mapped back yet: the window manager has
  // let go of them, but they are the application's all the same, out of view.
  std::vector<xcb_window_t> unmappedWindows;

  // It shows in the taskbar: some window of it does not skip it.
  bool isRegular() const;
  // Every window of it is out of view: minimized, or unmapped by Quellmar.
  bool isHidden() const;
};

// Every running application, in the order its first window was mapped; with `onlyPid`, at most
// the one process with that identifier.
std::vector<RunningApplication> readRunningApplications(
    XcbConnection& connection, ApplicationIdentityResolver& resolver,
    std::optional<std::int32_t> onlyPid = std::nullopt);

}  // namespace quellmar
