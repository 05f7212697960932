// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11/XwaylandProcesses.h"

#include "x11/WindowQueries.h"
#include "x11/XcbConnection.h"

namespace quellmar {

XwaylandProcesses::XwaylandProcesses() = default;
XwaylandProcesses::~XwaylandProcesses() = default;

// A missing or broken connection is replaced by a fresh open. If that open fails, connection_
// stays null, so the next call tries again and this one answers null.
XcbConnection* XwaylandProcesses::connection() {
  if (!connection_ || connection_->hasError()) {
    connection_ = XcbConnection::open();
  }
  return connection_.get();
}

// Window 0 answers nothing without touching the server. Otherwise it asks about a one-window list
// and returns the entry for that window.
std::optional<std::int32_t> XwaylandProcesses::processOf(std::uint32_t window) {
  if (window == 0) {
    return std::nullopt;
  }
  XcbConnection* server = connection();
  if (!server) {
    return std::nullopt;
  }
  return readWindowProcessIds(*server, {static_cast<xcb_window_t>(window)}).front();
}

std::vector<std::uint32_t> XwaylandProcesses::clientWindows() {
  XcbConnection* server = connection();
  if (!server) {
    return {};
  }
  // Copies the xcb window ids into plain 32-bit integers.
  const auto clients = readClientList(*server);
  return {clients.begin(), clients.end()};
}

}  // namespace quellmar
