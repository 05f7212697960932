// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "coordinator/ProtectedApplicationControlling.h"
#include "desktop/DesktopSession.h"
#include "services/InstalledAppCatalog.h"
#include "services/QuellmarRuntimeWorkspace.h"
#include "tasks/Task.h"
#include "tasks/TaskLoop.h"
#include "util/Signal.h"

class QDBusConnection;

namespace quellmar {

class ShieldPresenting;
class ShieldWindowSystem;

// Everything Quellmar does through the desktop's window system, behind one interface: control
// of running applications, the runtime's workspace, the window monitor (and its status view),
// the shield's window-system requests, and the running apps the catalog lists. One backend per
// process, chosen at start by makeDesktopBackend from the session; the rest of the program
// never looks at which one it got.
class DesktopBackend {
 public:
  using MinimizeAction = std::function<void(const AppLockTarget&)>;

  virtual ~DesktopBackend() = default;

  virtual const DesktopSession& session() const = 0;
  // None when Quellmar can protect apps here; otherwise the notice the main window shows, and
  // the tray and the status then say that protection is unavailable.
  virtual std::optional<std::string> protectionUnavailable() const { return std::nullopt; }

  virtual std::shared_ptr<ProtectedApplicationControlling> applications() = 0;
  virtual RuntimeWorkspace& workspace() = 0;
  virtual std::unique_ptr<RuntimeWindowMonitoring> makeWindowMonitor(MinimizeAction onMinimize) = 0;
  virtual std::shared_ptr<ShieldWindowSystem> shieldWindowSystem() = 0;
  // The shield, where the desktop shell draws it itself (GNOME Shell); none where Quellmar's own
  // full-screen windows are the shield.
  virtual std::shared_ptr<ShieldPresenting> makeShield() { return nullptr; }
  // Regular running applications, as the catalog lists them beside the installed entries.
  virtual std::vector<RunningRegularApplication> runningForCatalog() = 0;
  // The owner has authenticated "Quit Quellmar": where the shell's part of Quellmar outlives the
  // process and would keep enforcing (GNOME's extension), it is told to stop; finishes once it
  // confirmed (true) or after a short bound (false). Only that quit calls it: after a crash or a
  // kill the shell's part keeps every protected app locked. Where protection ends with the
  // process anyway, there is nothing to tell.
  virtual Task<bool> standDownForQuit() { co_return true; }

  // protectionUnavailable() has changed: the shell's part of Quellmar came or went.
  Signal<> protectionChanged;
  // A row of the shell's own Quellmar menu that only the running program can carry out:
  // "turnOn", "turnOff", "endLockOnEveryReturn" or "quit", as the tray menu's rows do.
  Signal<std::string> menuRowRequested;
};

// Builds the backend for `session`: the one place that decides which implementation runs.
// None, with `error` set to a sentence for the terminal, when the session's display cannot be
// reached at all. A Wayland session without a backend gets one that protects nothing and says so.
std::unique_ptr<DesktopBackend> makeDesktopBackend(const DesktopSession& session, TaskLoop& loop,
                                                   const QDBusConnection& sessionBus,
                                                   std::string& error);

}  // namespace quellmar
