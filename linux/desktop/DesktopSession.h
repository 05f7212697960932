// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quellmar {

// Which desktop Quellmar runs in, read once at start from the session's environment.
struct DesktopSession {
  enum class Kind {
    x11,                 // an X11 session: the window manager is reached over X
    kwinWayland,         // KDE Plasma on Wayland: KWin, reached through Quellmar's KWin script
    gnomeWayland,        // GNOME on Wayland: GNOME Shell, reached through Quellmar's extension
    unsupportedWayland,  // another Wayland compositor: nothing Quellmar can act through
  };

  // In an X11 session, the desktop shell whose own views (overview, switchers, thumbnails) draw
  // every window, iconified ones too, from its last frame, and whose Quellmar code can veil a
  // locked app's windows there while the X11 backend hides them: GNOME Shell through Quellmar's
  // extension, KWin through Quellmar's script. None in other X11 sessions, and on Wayland, where
  // that code is the backend itself.
  enum class ShellVeil { none, gnomeShell, kwin };

  Kind kind = Kind::x11;
  ShellVeil shellVeil = ShellVeil::none;
  // XDG_CURRENT_DESKTOP as the session gives it ("KDE", "GNOME", "sway", "ubuntu:GNOME"), or
  // empty when unset.
  std::string desktop;

  // XDG_SESSION_TYPE decides when it is set to x11 or wayland; otherwise a WAYLAND_DISPLAY makes
  // it a Wayland session. A Wayland session is never treated as X11 even when DISPLAY reaches
  // XWayland: that connection sees only X11 apps and would protect nothing else.
  static DesktopSession fromEnvironment(
      const std::function<std::optional<std::string>(const char*)>& variable);
  static DesktopSession fromProcessEnvironment();

  bool isWayland() const { return kind != Kind::x11; }
  // "Wayland · GNOME" and the like: what the main window names when it cannot protect.
  std::string describe() const;
};

// The plain notice the main window shows in a session Quellmar cannot protect.
std::string unsupportedSessionNotice(const DesktopSession& session);

}  // namespace quellmar
