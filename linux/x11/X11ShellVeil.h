// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "coordinator/LockedApplications.h"
#include "desktop/DesktopSession.h"
#include "tasks/Task.h"
#include "tasks/TaskLoop.h"
#include "util/Signal.h"

namespace quellmar {

class DesktopEntryIndex;
class KWinScriptLoader;
class ShellBridge;
class ShellWorkspace;

// GNOME Shell and KWin on X11 draw their own views of every window (the overview, the
// switchers, their thumbnails), iconified ones too, from its last frame; the X11 backend's hiding
// and shield cannot reach into those. So in such a session Quellmar's code inside the shell (the
// extension, or the KWin script Quellmar loads) is given the list of locked apps in the "veil
// only" role: it veils their windows in the shell's views and does nothing else. It never
// unlocks: a veil is lifted only when the list says the app is unlocked, or when the owner quit
// Quellmar (GNOME: told to stand down; KWin: the script taken out and the unveil script run).
class X11ShellVeil {
 public:
  // None for a session without such a shell, or when the bridge cannot be offered on the bus.
  static std::unique_ptr<X11ShellVeil> create(DesktopSession::ShellVeil shell,
                                              QDBusConnection sessionBus, TaskLoop& loop);
  ~X11ShellVeil();
  X11ShellVeil(const X11ShellVeil&) = delete;
  X11ShellVeil& operator=(const X11ShellVeil&) = delete;

  void setLockedApplications(const LockedApplications& locked);
  // What the status says in place of "Protection is on" while the shell's code is not there to
  // veil: the hiding holds, the shell's views do not.
  std::optional<std::string> problem() const;
  // The owner quit Quellmar with authentication: the extension lifts its veils and stays so.
  Task<bool> standDownForQuit();

  // problem() may have changed.
  Signal<> changed;
  // A row of the extension's top-bar menu, for the running program to carry out.
  Signal<std::string> menuRowRequested;

 private:
  X11ShellVeil(DesktopSession::ShellVeil shell, QDBusConnection sessionBus, TaskLoop& loop);

  DesktopSession::ShellVeil shell_;
  std::shared_ptr<DesktopEntryIndex> entries_;
  std::unique_ptr<ShellBridge> bridge_;
  std::unique_ptr<ShellWorkspace> workspace_;
  std::unique_ptr<KWinScriptLoader> loader_;
  std::vector<Connection> connections_;
};

}  // namespace quellmar
