// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "coordinator/LockedApplications.h"
#include "model/AppLockTarget.h"
#include "util/Signal.h"

namespace quellmar {

namespace ui {
struct AppLockEnvironment;
}

// The application that owns the active window, as the runtime needs it.
struct FrontmostApplication {
  std::int32_t processIdentifier = 0;
  // Present when the process is identified and may be protected at all.
  std::optional<AppLockTarget> target;
  // It shows in the taskbar (not a panel, a dock or a background helper).
  bool isRegular = false;
};

// What the runtime observes and asks of the desktop's running applications: the Linux stand-in
// for the workspace notifications and queries. The signals come from the event loop.
class RuntimeWorkspace {
 public:
  virtual ~RuntimeWorkspace() = default;

  virtual std::optional<FrontmostApplication> frontmostApplication() = 0;
  // Regular, running applications that may be protected, in the order they appeared.
  virtual std::vector<AppLockTarget> runningRegularTargets() = 0;
  // The apps the settings protect: an application that any of its identities names as one of
  // them is reported under that identifier.
  virtual void setProtectedIdentifiers(std::unordered_set<std::string> /*identifiers*/) {}
  // Which processes are locked now. The runtime calls it at once when it starts and again
  // whenever that changes (protection on or off, apps added or removed, unlocks granted or
  // ended), before the coordinator acts on the change, so the desktop side can keep every window
  // of a locked app out of view between the coordinator's own calls, or enforce the locks itself.
  // Until the first call, nothing is treated as locked; a desktop that cannot follow windows on
  // its own leaves it empty.
  virtual void setLockedApplications(const LockedApplications& /*locked*/) {}

  // The active window now belongs to another application.
  Signal<> didActivate;
  // Windows of an application left the minimized state, not through Quellmar's own activation.
  Signal<AppLockTarget> didUnhide;
  // Windows of a regular application left the minimized state because someone asked for it to be
  // brought forward (a taskbar click); the active window follows only after the window manager's
  // own round trip, so the application is judged as coming to the front now.
  Signal<AppLockTarget> didUnhideToFront;
  // A new application put up its first window.
  Signal<> didLaunch;
  // A process that had windows ended; the target it was known by while it ran, if any.
  Signal<std::optional<AppLockTarget>> didTerminate;
};

// The window monitor as the runtime drives it.
class RuntimeWindowMonitoring {
 public:
  virtual ~RuntimeWindowMonitoring() = default;
  virtual void watch(const std::vector<AppLockTarget>& targets) = 0;
  virtual void stopAll() = 0;
  // Hands the pages the monitor's status view and minimize-coverage notice, when it has them.
  virtual void bindStatus(ui::AppLockEnvironment& env) { (void)env; }
  // Why nothing is being enforced right now although protection is on (the status line says it
  // in place of "Protection is on"), or none. A monitor that always enforces has none.
  virtual std::optional<std::string> enforcementProblem() const { return std::nullopt; }
  // enforcementProblem() may have changed.
  Signal<> enforcementChanged;
};

}  // namespace quellmar
