// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "coordinator/LockedApplications.h"
#include "desktop/DesktopSession.h"
#include "model/AppLockTarget.h"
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
//
// The shell's own idea of a window's app is not the X11 backend's: KWin names few X11 windows by
// a desktop file, and one without _NET_WM_PID by no process. So each window the shell reports is
// identified by the X11 backend itself (its process as the X server names it, and the target the
// backend hides it under), and the list carries that identity per window: the shell veils
// exactly the windows the backend hides.
class X11ShellVeil {
 public:
  // The X11 backend's answers; both are asked on the main thread.
  struct BackendIdentity {
    std::function<std::optional<std::int32_t>(std::uint32_t x11Window)> processOf;
    std::function<std::optional<AppLockTarget>(std::int32_t processIdentifier)> targetOf;
    // The managed client windows, for a shell that does not name its windows' X11 windows.
    std::function<std::vector<std::uint32_t>()> clientWindows = {};
  };

  // None for a session without such a shell, or when the bridge cannot be offered on the bus.
  static std::unique_ptr<X11ShellVeil> create(DesktopSession::ShellVeil shell,
                                              QDBusConnection sessionBus, TaskLoop& loop,
                                              BackendIdentity identity);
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
  X11ShellVeil(DesktopSession::ShellVeil shell, QDBusConnection sessionBus, TaskLoop& loop,
               BackendIdentity identity);

  DesktopSession::ShellVeil shell_;
  std::shared_ptr<DesktopEntryIndex> entries_;
  std::unique_ptr<ShellBridge> bridge_;
  std::unique_ptr<ShellWorkspace> workspace_;
  std::unique_ptr<KWinScriptLoader> loader_;
  std::vector<Connection> connections_;
};

}  // namespace quellmar
