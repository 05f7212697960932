// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/SupportedApplicationRoles.h"

#include <algorithm>
#include <array>
#include <utility>

#include "model/SupportedApplication.h"

namespace quellmar {

namespace {

using Known = std::pair<std::string_view, EssentialRole>;

// Desktop-file IDs of the common desktops' own programs for each role. Entries outside this list
// are judged by their categories.
constexpr std::array kKnownIdentifiers{
    // polkit authentication agents
    Known{"polkit-gnome-authentication-agent-1.desktop", EssentialRole::authenticationAgent},
    Known{"org.kde.polkit-kde-authentication-agent-1.desktop", EssentialRole::authenticationAgent},
    Known{"polkit-kde-authentication-agent-1.desktop", EssentialRole::authenticationAgent},
    Known{"lxpolkit.desktop", EssentialRole::authenticationAgent},
    Known{"lxqt-policykit-agent.desktop", EssentialRole::authenticationAgent},
    Known{"polkit-mate-authentication-agent-1.desktop", EssentialRole::authenticationAgent},
    Known{"mate-polkit.desktop", EssentialRole::authenticationAgent},
    Known{"xfce-polkit.desktop", EssentialRole::authenticationAgent},
    Known{"polkit-efl-authentication-agent-1.desktop", EssentialRole::authenticationAgent},
    Known{"org.gnome.PolicyKit1.AuthenticationAgent.desktop", EssentialRole::authenticationAgent},
    // desktop shells, panels, docks and screen lockers
    Known{"org.gnome.Shell.desktop", EssentialRole::desktopShell},
    Known{"gnome-shell.desktop", EssentialRole::desktopShell},
    Known{"org.kde.plasmashell.desktop", EssentialRole::desktopShell},
    Known{"plasmashell.desktop", EssentialRole::desktopShell},
    Known{"org.kde.kscreenlocker.desktop", EssentialRole::desktopShell},
    Known{"xfce4-panel.desktop", EssentialRole::desktopShell},
    Known{"xfdesktop.desktop", EssentialRole::desktopShell},
    Known{"xfce4-screensaver.desktop", EssentialRole::desktopShell},
    Known{"mate-panel.desktop", EssentialRole::desktopShell},
    Known{"mate-screensaver.desktop", EssentialRole::desktopShell},
    Known{"lxqt-panel.desktop", EssentialRole::desktopShell},
    Known{"lxpanel.desktop", EssentialRole::desktopShell},
    Known{"cinnamon.desktop", EssentialRole::desktopShell},
    Known{"budgie-panel.desktop", EssentialRole::desktopShell},
    Known{"gnome-screensaver.desktop", EssentialRole::desktopShell},
    Known{"xscreensaver.desktop", EssentialRole::desktopShell},
    Known{"light-locker.desktop", EssentialRole::desktopShell},
    Known{"tint2.desktop", EssentialRole::desktopShell},
    Known{"plank.desktop", EssentialRole::desktopShell},
    // terminals
    Known{"org.gnome.Terminal.desktop", EssentialRole::terminal},
    Known{"org.gnome.Console.desktop", EssentialRole::terminal},
    Known{"org.kde.konsole.desktop", EssentialRole::terminal},
    Known{"xfce4-terminal.desktop", EssentialRole::terminal},
    Known{"xterm.desktop", EssentialRole::terminal},
    Known{"debian-xterm.desktop", EssentialRole::terminal},
    Known{"debian-uxterm.desktop", EssentialRole::terminal},
    Known{"mate-terminal.desktop", EssentialRole::terminal},
    Known{"lxterminal.desktop", EssentialRole::terminal},
    Known{"qterminal.desktop", EssentialRole::terminal},
    // file managers
    Known{"org.gnome.Nautilus.desktop", EssentialRole::fileManager},
    Known{"org.kde.dolphin.desktop", EssentialRole::fileManager},
    Known{"thunar.desktop", EssentialRole::fileManager},
    Known{"pcmanfm.desktop", EssentialRole::fileManager},
    Known{"pcmanfm-qt.desktop", EssentialRole::fileManager},
    Known{"nemo.desktop", EssentialRole::fileManager},
    Known{"caja.desktop", EssentialRole::fileManager},
    // system monitors
    Known{"gnome-system-monitor.desktop", EssentialRole::systemMonitor},
    Known{"org.gnome.SystemMonitor.desktop", EssentialRole::systemMonitor},
    Known{"org.kde.plasma-systemmonitor.desktop", EssentialRole::systemMonitor},
    Known{"org.kde.ksysguard.desktop", EssentialRole::systemMonitor},
    Known{"xfce4-taskmanager.desktop", EssentialRole::systemMonitor},
    Known{"mate-system-monitor.desktop", EssentialRole::systemMonitor},
    Known{"lxtask.desktop", EssentialRole::systemMonitor},
    // system settings
    Known{"gnome-control-center.desktop", EssentialRole::systemSettings},
    Known{"org.gnome.Settings.desktop", EssentialRole::systemSettings},
    Known{"systemsettings.desktop", EssentialRole::systemSettings},
    Known{"org.kde.systemsettings.desktop", EssentialRole::systemSettings},
    Known{"xfce-settings-manager.desktop", EssentialRole::systemSettings},
    Known{"mate-control-center.desktop", EssentialRole::systemSettings},
    Known{"lxqt-config.desktop", EssentialRole::systemSettings},
    Known{"cinnamon-settings.desktop", EssentialRole::systemSettings},
    Known{"budgie-control-center.desktop", EssentialRole::systemSettings},
};

using ByCategory = std::pair<std::string_view, EssentialRole>;

// In the order they are tried: an entry in several of them gets the first.
constexpr std::array kCategories{
    ByCategory{"TerminalEmulator", EssentialRole::terminal},
    ByCategory{"FileManager", EssentialRole::fileManager},
    ByCategory{"Monitor", EssentialRole::systemMonitor},
    ByCategory{"DesktopSettings", EssentialRole::systemSettings},
    ByCategory{"Settings", EssentialRole::systemSettings},
};

}  // namespace

// The steps run in a fixed order: Quellmar's own ID, then the exact well-known IDs, then
// categories. An ID match therefore wins over whatever the entry's categories say.
std::optional<EssentialRole> essentialRoleOf(std::string_view desktopFileId,
                                             const std::vector<std::string>& categories) {
  // Quellmar's own ID is essential whatever categories its entry lists.
  if (desktopFileId == kOwnBundleIdentifier) {
    return EssentialRole::quellmar;
  }
  // Linear, exact, case-sensitive comparison. "org.kde.konsole.desktop" gives terminal, but a
  // different spelling of the same program falls through to the categories.
  for (const auto& [identifier, role] : kKnownIdentifiers) {
    if (desktopFileId == identifier) {
      return role;
    }
  }
  // Categories are tried in the table's order, not the entry's. An entry listing {"Settings",
  // "TerminalEmulator"} is a terminal, because TerminalEmulator comes first in kCategories.
  for (const auto& [category, role] : kCategories) {
    // Each category must equal a whole Categories item exactly; a partial or differently cased
    // name does not match.
    if (std::find(categories.begin(), categories.end(), category) != categories.end()) {
      return role;
    }
  }
  // No known ID and no essential category means the app may be protected.
  return std::nullopt;
}

// The first test already refuses blank IDs, the exact unsupported list, the authentication-agent
// prefix and Quellmar's own ID.
bool isProtectableBundleIdentifier(std::string_view desktopFileId) {
  // Empty categories leave only the ID steps in play. An unlisted terminal such as "foo.desktop"
  // passes here and is caught only where its categories are known.
  return isSupportedBundleIdentifier(desktopFileId, kOwnBundleIdentifier) &&
         !essentialRoleOf(desktopFileId, {});
}

}  // namespace quellmar
