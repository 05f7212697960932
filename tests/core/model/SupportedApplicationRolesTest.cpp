// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "model/SupportedApplicationRoles.h"

namespace quellmar {
namespace {

// essentialRoleOf returns the role that keeps an app from being locked, or nullopt when the app
// may be protected.
TEST(SupportedApplicationRolesTest, RefusedByIdentifierOrCategory) {
  using Categories = std::vector<std::string>;
  struct Row {
    const char* id;
    Categories categories;
    std::optional<EssentialRole> role;
  };
  // A listed desktop-file ID decides the role whatever its categories say. Otherwise the
  // categories decide: TerminalEmulator, FileManager, Monitor, DesktopSettings, or Settings alone
  // each give a role, while System alone gives none.
  const Row rows[] = {
      // by desktop-file ID, whatever the entry says
      {"io.quellmar.Quellmar.desktop", {}, EssentialRole::quellmar},
      {"polkit-gnome-authentication-agent-1.desktop", {}, EssentialRole::authenticationAgent},
      {"org.kde.polkit-kde-authentication-agent-1.desktop", {}, EssentialRole::authenticationAgent},
      {"lxpolkit.desktop", {"GTK"}, EssentialRole::authenticationAgent},
      {"mate-polkit.desktop", {}, EssentialRole::authenticationAgent},
      {"xfce-polkit.desktop", {}, EssentialRole::authenticationAgent},
      {"org.gnome.Shell.desktop", {}, EssentialRole::desktopShell},
      {"xfce4-panel.desktop", {}, EssentialRole::desktopShell},
      {"light-locker.desktop", {}, EssentialRole::desktopShell},
      {"org.gnome.Terminal.desktop", {}, EssentialRole::terminal},
      {"org.kde.dolphin.desktop", {}, EssentialRole::fileManager},
      {"gnome-system-monitor.desktop", {}, EssentialRole::systemMonitor},
      {"gnome-control-center.desktop", {}, EssentialRole::systemSettings},
      {"systemsettings.desktop", {}, EssentialRole::systemSettings},
      // by the entry's categories
      {"org.example.Term.desktop", {"System", "TerminalEmulator"}, EssentialRole::terminal},
      {"org.example.Files.desktop", {"System", "FileManager"}, EssentialRole::fileManager},
      {"org.example.Top.desktop", {"System", "Monitor"}, EssentialRole::systemMonitor},
      {"org.example.Tweaks.desktop",
       {"Settings", "DesktopSettings"},
       EssentialRole::systemSettings},
      {"org.example.Panel.desktop", {"Settings"}, EssentialRole::systemSettings},
      // may be protected
      {"org.example.Mail.desktop", {"Network", "Email"}, std::nullopt},
      {"org.example.Mail.desktop", {}, std::nullopt},
      {"org.example.System.desktop", {"System"}, std::nullopt},
      // exact comparison: no case folding, no suffix-less IDs, no partial category names
      {"org.gnome.terminal.desktop", {}, std::nullopt},
      {"org.gnome.Terminal", {}, std::nullopt},
      {"org.example.Term.desktop", {"terminalemulator", "X-TerminalEmulator-Like"}, std::nullopt},
  };
  for (const auto& row : rows) {
    // Streams the ID into any failure message to name the failing row.
    EXPECT_EQ(essentialRoleOf(row.id, row.categories), row.role) << row.id;
  }
}

}  // namespace
}  // namespace quellmar
