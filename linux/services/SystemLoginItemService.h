// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <string>

#include "services/LoginItemServicing.h"
#include "services/SystemdUserUnit.h"

namespace quellmar {

// Launch at login. Where the user's systemd runs the graphical session, through Quellmar's user
// unit (SystemdUserUnit), which starts it again after a crash or a kill; elsewhere through XDG
// autostart: Quellmar's own entry $XDG_CONFIG_HOME/autostart/io.quellmar.Quellmar.desktop, which
// overrides an entry of the same name in $XDG_CONFIG_DIRS/autostart (/etc/xdg/autostart). Only
// one of the two is ever on, so the session never starts a second Quellmar outside the unit. A
// program path systemd cannot start (quotes, backslashes) is started by the entry everywhere.
// Both start it with --background: at login only its tray icon appears.
//
// Status: `enabled` when the unit is switched on, or the autostart entry that applies exists and
// is neither Hidden nor switched off with X-GNOME-Autostart-enabled=false; `disabled` otherwise;
// `unavailable` when Quellmar's own desktop entry (of the same name) is not installed in any
// applications folder, when this program's path cannot be written into an entry, or when the user's
// autostart folder cannot be written — unless Quellmar's own unit is switched on or its own user
// entry would start it (left by an earlier install): that is `enabled`, so it can still be turned
// off. `needsApproval` never happens here: desktops start autostart entries without asking.
class SystemLoginItemService final : public LoginItemServicing {
 public:
  // `program` is the absolute path the entry starts; none means this process's executable.
  // `systemctl` reaches the user's service manager.
  explicit SystemLoginItemService(std::optional<QString> program = std::nullopt,
                                  UserSystemctl systemctl = systemUserSystemctl());

  LoginItemStatus status() override;
  Task<Expected<void, std::string>> setEnabled(bool enabled) override;

  static QString entryFileName();
  // $XDG_CONFIG_HOME/autostart; empty when neither it nor HOME gives an absolute folder.
  static QString userAutostartFolder();
  // Each $XDG_CONFIG_DIRS entry's autostart folder, most important first.
  static QStringList systemAutostartFolders();
  // $XDG_DATA_HOME/applications, then each $XDG_DATA_DIRS entry's, most important first.
  static QStringList applicationFolders();
  // Whether Quellmar's own desktop entry is installed: the first entry of that name in
  // applicationFolders() decides, and one that is Hidden (deleted) or unreadable does not count.
  static bool isDesktopEntryInstalled();
  // The Exec value that starts `program` with no arguments, quoted and escaped by the desktop
  // entry rules; none for a path that cannot be written safely (relative, control
  // characters, a percent sign).
  static std::optional<QString> execValue(const QString& program);
  // The autostart entry's Exec: "quellmar --background" when `program` is the quellmar found on
  // PATH, else its quoted absolute path with --background; none when execValue has none.
  static std::optional<QString> autostartExec(const QString& program);
  // The desktop has no "Login Items settings": shows the autostart folder in the file manager.
  static void openLoginItemsSettings();

 private:
  std::optional<QString> program() const;
  static Task<Expected<void, std::string>> change(std::optional<QString> program,
                                                  UserSystemctl systemctl, bool enabled);
  static Expected<void, std::string> enableAutostart(const std::optional<QString>& program);
  static Expected<void, std::string> disableAutostart();

  std::optional<QString> program_;
  UserSystemctl systemctl_;
};

}  // namespace quellmar
