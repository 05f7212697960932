// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGui/qwindowdefs.h>
#include <QColor>

#include <memory>
#include <optional>

namespace quellmar {

// The few window-system requests the shield needs beyond what Qt offers. The desktop backend
// installs its own once at start; until then (and in a session Quellmar cannot protect) every
// request is a no-op and every question has no answer, which leaves the shield unable to claim
// focus (bringForward answers false) rather than pretending it did.
class ShieldWindowSystem {
 public:
  virtual ~ShieldWindowSystem() = default;

  // Before the window is mapped: out of the taskbar and the pager, on every virtual desktop, and
  // where the window system allows, with `background` as the server's own background, so the
  // window is filled the moment it is mapped, before the toolkit has painted anything.
  virtual void prepare(WId window, QColor background) = 0;
  // Sends every request queued for the shield now, so a shield that is shown reaches the server
  // before anything is asked to hide.
  virtual void flushRequests() = 0;
  // Asks the window manager to activate the window as if the user had picked it in a pager.
  virtual void activate(WId window) = 0;
  // The window the window manager names active, if any.
  virtual std::optional<WId> active() = 0;
  // Every shield window is going away: what was done to other windows for the shield is undone.
  virtual void shieldDown() {}

  // The process-wide implementation; none clears it.
  static void install(std::shared_ptr<ShieldWindowSystem> implementation);

  static void prepareShieldWindow(WId window, QColor background);
  static void flush();
  static void requestActivation(WId window);
  static std::optional<WId> activeWindow();
  static void dismissed();
};

}  // namespace quellmar
