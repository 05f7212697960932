// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

namespace quellmar {

// X11 startup notification (freedesktop startup-notification 0.1) for an app Quellmar starts
// because the owner asked. The launch ID carries the X server's time of the request, so the
// window manager's focus-stealing prevention lets the new window take the focus; toolkits hand
// the ID (DESKTOP_STARTUP_ID) on to their first window as _NET_STARTUP_ID.
class StartupNotification {
 public:
  struct Launch {
    std::string name;     // shown by a launch feedback, the entry's display name
    std::string binary;   // the program's name
    std::string icon;     // icon name, may be empty
    std::string wmClass;  // the entry's StartupWMClass, may be empty
  };

  // Broadcasts "new:" on the display named by DISPLAY and answers the launch ID; none when there
  // is no X server to tell (a Wayland session without XWayland, a test without a display).
  static std::optional<std::string> begin(const Launch& launch);
  // Broadcasts "remove:" for a launch ID: the app is up, or it failed to start.
  static void complete(const std::string& id);

  // The X server's time stamp in an ID made by begin(); none for an ID without one.
  static std::optional<unsigned long> timestampOf(const std::string& id);
  // The message text, with the protocol's quoting of values.
  static std::string message(
      const std::string& kind,
      const std::initializer_list<std::pair<const char*, std::string>>& keys);
};

}  // namespace quellmar
