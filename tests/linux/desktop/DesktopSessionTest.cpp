// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/DesktopSession.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace quellmar {
namespace {

using Kind = DesktopSession::Kind;
using Veil = DesktopSession::ShellVeil;

// Each case feeds a fixed variable map to fromEnvironment and checks the chosen kind, the
// describe() text and the shell veil. XDG_SESSION_TYPE outweighs a stray WAYLAND_DISPLAY or
// DISPLAY. Without it, WAYLAND_DISPLAY with KDE still gives kwinWayland, and DISPLAY alone gives
// X11.
TEST(DesktopSession, TheSessionsEnvironmentChoosesTheBackend) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    Kind kind;
    // Expected describe() text: "X11" or "Wayland", then " · " (U+00B7) and XDG_CURRENT_DESKTOP
    // exactly as given when it is set, e.g. "X11 · ubuntu:GNOME".
    const char* described;
    // Which shell's Quellmar code veils locked windows in the shell's own views.
    Veil veil = Veil::none;
  };
  // Cases that leave out the veil expect none. Only GNOME and Plasma on X11 name one; Plasma on
  // Wayland expects none.
  const Case cases[] = {
      {"x11 session", {{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":0"}}, Kind::x11, "X11"},
      {"plain X server", {{"DISPLAY", ":3"}}, Kind::x11, "X11"},
      {"GNOME on X11",
       {{"XDG_SESSION_TYPE", "x11"}, {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}},
       Kind::x11,
       "X11 \u00B7 ubuntu:GNOME",
       Veil::gnomeShell},
      {"Plasma on X11",
       {{"XDG_SESSION_TYPE", "x11"}, {"XDG_CURRENT_DESKTOP", "KDE"}},
       Kind::x11,
       "X11 \u00B7 KDE",
       Veil::kwin},
      {"another X11 desktop",
       {{"XDG_SESSION_TYPE", "x11"}, {"XDG_CURRENT_DESKTOP", "XFCE"}},
       Kind::x11,
       "X11 \u00B7 XFCE"},
      {"x11 session with a stray Wayland socket",
       {{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", "wayland-0"}},
       Kind::x11,
       "X11"},
      {"Plasma on Wayland",
       {{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "KDE"}, {"DISPLAY", ":1"}},
       Kind::kwinWayland,
       "Wayland \u00B7 KDE"},
      {"Plasma without a session type",
       {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "KDE"}},
       Kind::kwinWayland,
       "Wayland \u00B7 KDE"},
      // XWayland's DISPLAY is there in every one of these: it is never a way in.
      {"GNOME on Wayland",
       {{"XDG_SESSION_TYPE", "wayland"},
        {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"},
        {"DISPLAY", ":0"}},
       Kind::gnomeWayland,
       "Wayland \u00B7 ubuntu:GNOME"},
      {"sway",
       {{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "sway"}, {"DISPLAY", ":0"}},
       Kind::unsupportedWayland,
       "Wayland \u00B7 sway"},
      {"unnamed Wayland desktop",
       {{"XDG_SESSION_TYPE", "wayland"}},
       Kind::unsupportedWayland,
       "Wayland"},
  };
  for (const auto& c : cases) {
    const auto session =
        DesktopSession::fromEnvironment([&c](const char* name) -> std::optional<std::string> {
          auto found = c.environment.find(name);
          return found == c.environment.end() ? std::nullopt : std::optional(found->second);
        });
    // Streaming the case name labels any failed expectation with the case it came from.
    EXPECT_EQ(session.kind, c.kind) << c.name;
    EXPECT_EQ(session.describe(), c.described) << c.name;
    EXPECT_EQ(session.shellVeil, c.veil) << c.name;
  }
}

}  // namespace
}  // namespace quellmar
