// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quellmar {

class XcbConnection;

// The X11 windows that a Wayland compositor shows through Xwayland and their processes, asked of
// the X server itself (X-Resource), as on an X11 desktop: the compositor knows only what a window
// claims in _NET_WM_PID, and a window without it has no process there. The connection to
// $DISPLAY is opened on first use and again after the server went away. Main thread only; each
// answer is one round trip to the local server.
class XwaylandProcesses {
 public:
  XwaylandProcesses();
  ~XwaylandProcesses();
  XwaylandProcesses(const XwaylandProcesses&) = delete;
  XwaylandProcesses& operator=(const XwaylandProcesses&) = delete;

  // The process that owns the X11 window, if the server can tell.
  std::optional<std::int32_t> processOf(std::uint32_t window);
  // The client windows the compositor manages as the X11 window manager (_NET_CLIENT_LIST);
  // none without a server.
  std::vector<std::uint32_t> clientWindows();

 private:
  XcbConnection* connection();

  std::unique_ptr<XcbConnection> connection_;
};

}  // namespace quellmar
