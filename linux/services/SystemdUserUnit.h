// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>

#include "tasks/Task.h"
#include "util/Expected.h"

namespace quellmar {

// What `systemctl --user` answered: its exit status and standard output.
struct SystemctlAnswer {
  int exitCode = -1;
  QString output;
};

// Asks the user's service manager (`systemctl --user ARGUMENTS`); none when there is no user
// manager to ask. Injectable, so that tests never reach the user's own manager.
using UserSystemctl = std::function<Task<std::optional<SystemctlAnswer>>(QStringList arguments)>;

// The real one: none at once unless $XDG_RUNTIME_DIR/systemd/private (the user manager's
// socket) exists; otherwise runs systemctl without blocking the event loop.
UserSystemctl systemUserSystemctl();

// Quellmar's systemd user unit: started with the graphical session and started again after a
// crash or a kill (Restart=on-failure); a quit the owner confirmed exits 0 and stays quit.
//
// It is switched on and off by its files alone, as `systemctl enable` would leave them:
// $XDG_CONFIG_HOME/systemd/user/io.quellmar.Quellmar.service, and the link to it in
// graphical-session.target.wants. A running manager is asked to reload afterwards.
class SystemdUserUnit {
 public:
  static QString unitName();
  // $XDG_CONFIG_HOME/systemd/user; empty when neither it nor HOME is an absolute folder.
  static QString unitFolder();
  static QString unitPath();
  static QString wantsLinkPath();

  // The ExecStart value that starts `program --background`; none for a path systemd cannot
  // start (relative, control characters, quotes or backslashes).
  static std::optional<QString> execStartValue(const QString& program);
  static QByteArray unitContents(const QString& program);

  // Switched on: the graphical session's link leads to Quellmar's unit file.
  static bool isEnabled();
  static Expected<void, std::string> enable(const QString& program);
  static Expected<void, std::string> disable();

  // Whether the user manager runs the graphical session (GNOME, KDE Plasma and others that
  // start graphical-session.target): only then does the unit start at login, with the
  // session's display in its environment.
  static Task<bool> startsGraphicalSession(UserSystemctl systemctl);
};

}  // namespace quellmar
