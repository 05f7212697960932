// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGui/qwindowdefs.h>
#include <QColor>

#include <optional>

namespace quellmar {

// The few X11 requests the shield needs beyond what Qt offers, made on Qt's own connection so
// that they are ordered with Qt's requests for the same windows. On any other platform every
// request is a no-op and every question has no answer, which leaves the shield unable to claim
// focus (bringForward answers false) rather than pretending it did.
class ShieldWindowSystem {
 public:
  // Before the window is mapped: out of the taskbar and the pager, on every virtual desktop, and
  // with `background` as the server's own background, so the X server fills the window the
  // moment it is mapped, before the toolkit has painted anything.
  static void prepareShieldWindow(WId window, QColor background);

  // Sends every request queued on Qt's connection now, so a shield that is shown reaches the
  // server before Quellmar's own connection asks the window manager to hide anything.
  static void flush();

  // Asks the window manager to activate the window as if the user had picked it in a pager,
  // which window managers honour even while another application has focus.
  static void requestActivation(WId window);

  // The window the window manager names in _NET_ACTIVE_WINDOW, if any.
  static std::optional<WId> activeWindow();
};

}  // namespace quellmar
