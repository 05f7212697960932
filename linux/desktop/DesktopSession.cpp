// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/DesktopSession.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "text/Translation.h"

namespace quellmar {
namespace {

// Each byte goes through unsigned char before std::tolower, because a plain char above 127 (as in
// UTF-8 text) would be negative, and passing that to tolower is undefined.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// XDG_CURRENT_DESKTOP is a colon-separated list, most specific first.
std::vector<std::string> desktopNames(const std::string& value) {
  std::vector<std::string> names;
  std::stringstream stream(value);
  // Empty pieces from a leading, trailing or doubled colon are dropped; for example "ubuntu:GNOME"
  // becomes {"ubuntu", "gnome"}.
  for (std::string name; std::getline(stream, name, ':');) {
    if (!name.empty()) {
      names.push_back(lower(name));
    }
  }
  return names;
}

}  // namespace

DesktopSession DesktopSession::fromEnvironment(
    const std::function<std::optional<std::string>(const char*)>& variable) {
  DesktopSession session;
  // The raw, unlowered value is kept so describe() shows it as the session wrote it.
  session.desktop = variable("XDG_CURRENT_DESKTOP").value_or("");
  const std::string type = lower(variable("XDG_SESSION_TYPE").value_or(""));
  const auto waylandDisplay = variable("WAYLAND_DISPLAY");
  // An explicit "x11" wins even if WAYLAND_DISPLAY is set; with the type unset,
  // WAYLAND_DISPLAY="wayland-0" makes a Wayland session, while an empty WAYLAND_DISPLAY does not.
  const bool wayland =
      type == "wayland" || (type != "x11" && waylandDisplay && !waylandDisplay->empty());
  const auto names = desktopNames(session.desktop);
  // Exact match against any entry of the lowered list, so "ubuntu:GNOME" counts as "gnome" but
  // "gnome-classic" does not.
  const auto named = [&names](const char* desktop) {
    return std::any_of(names.begin(), names.end(),
                       [desktop](const std::string& name) { return name == desktop; });
  };
  if (!wayland) {
    session.kind = Kind::x11;
    // "kde" is tested before "gnome", so a list naming both is taken as KDE; the same order holds
    // for the Wayland kinds below.
    session.shellVeil = named("kde")     ? ShellVeil::kwin
                        : named("gnome") ? ShellVeil::gnomeShell
                                         : ShellVeil::none;
    return session;
  }
  session.kind = named("kde")     ? Kind::kwinWayland
                 : named("gnome") ? Kind::gnomeWayland
                                  : Kind::unsupportedWayland;
  return session;
}

DesktopSession DesktopSession::fromProcessEnvironment() {
  return fromEnvironment([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  });
}

std::string DesktopSession::describe() const {
  // For example "Wayland · GNOME"; with XDG_CURRENT_DESKTOP unset it is just "Wayland".
  std::string text = isWayland() ? "Wayland" : "X11";
  if (!desktop.empty()) {
    text += " \u00B7 " + desktop;
  }
  return text;
}

std::string unsupportedSessionNotice(const DesktopSession& session) {
  return fillText(tx("Quellmar cannot protect apps in this session ({session}). It protects apps "
                     "in X11 sessions, and in KDE Plasma and GNOME on Wayland. Your protected "
                     "apps and settings are kept unchanged."),
                  {{"session", session.describe()}});
}

}  // namespace quellmar
