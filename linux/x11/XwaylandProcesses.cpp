// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11/XwaylandProcesses.h"

#include "x11/WindowQueries.h"
#include "x11/XcbConnection.h"

namespace quellmar {

XwaylandProcesses::XwaylandProcesses() = default;
XwaylandProcesses::~XwaylandProcesses() = default;

std::optional<std::int32_t> XwaylandProcesses::processOf(std::uint32_t window) {
  if (window == 0) {
    return std::nullopt;
  }
  if (!connection_ || connection_->hasError()) {
    connection_ = XcbConnection::open();
  }
  if (!connection_) {
    return std::nullopt;
  }
  return readWindowProcessIds(*connection_, {static_cast<xcb_window_t>(window)}).front();
}

}  // namespace quellmar
