// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGui/qwindowdefs.h>

#include <optional>

namespace quellmar {

// The few X11 requests the shield needs beyond what Qt offers, made on Qt's own connection so
// that they are ordered with Qt's requests for the same windows. On any other platform every
// request is a no-op and every question has no answer, which leaves the shield unable to claim
// focus (bringForward answers false) rather than pretending it did.
class ShieldWindowSystem {
 public:
  // Before the window is mapped: out of the taskbar and the pager, and on every virtual desktop.
  static void prepareShieldWindow(WId window);

  // Asks the window manager to activate the window as if the user had picked it in a pager,
  // which window managers honour even while another application has focus.
  static void requestActivation(WId window);

  // The window the window manager names in _NET_ACTIVE_WINDOW, if any.
  static std::optional<WId> activeWindow();
};

}  // namespace quellmar
