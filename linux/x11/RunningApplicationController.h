// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "coordinator/LockedApplications.h"
#include "coordinator/ProtectedApplicationControlling.h"
#include "model/SupportedApplication.h"
#include "util/Signal.h"
#include "x11/ClientWindowWatcher.h"
#include "x11/RunningApplication.h"
#include "x11/XcbConnection.h"

namespace quellmar {

// The application owning the active window.
struct ActiveApplication {
  std::int32_t processIdentifier = 0;
  // Present when the process is identified and its identifier passes the supported-app rule.
  std::optional<AppLockTarget> target;
  bool isRegular = false;
  friend bool operator==(const ActiveApplication&, const ActiveApplication&) = default;
};

struct TerminatedApplication {
  std::int32_t processIdentifier = 0;
  // What the process was known as while it ran (identified and supported), if anything.
  std::optional<AppLockTarget> target;
};

// Acts on other running applications through the window manager, on the shell's own X
// connection. A running application is a live process owning managed client windows; its
// identifier is its desktop-file ID. Every operation reads the windows afresh and looks the
// process up again by identifier and start time, so a process that ended, or whose identifier
// now belongs to another program, is never acted on.
//
// The five signals are what the runtime turns into coordinator calls. They are emitted from
// Qt's event loop (never from inside one of the operations below):
// - `activeApplicationChanged`: the active window now belongs to another process, or to none.
// - `applicationRestoredToFront`: a window of a regular application left the minimized state
//   because another client (a taskbar, a pager) asked the window manager to activate it; the
//   window manager makes it active a moment later. Also when the window manager brought it
//   forward on its own (focused or named it active just before or after the restore), even if
//   that restore was reported as `applicationUnhidden` first.
// - `applicationUnhidden`: a window of a running application left the minimized state otherwise,
//   and not because Quellmar's own `activate` restored it.
// - `applicationLaunched`: a process put up its first managed window.
// - `applicationTerminated`: a process that had managed windows ended (seen through a pidfd).
class RunningApplicationController final : public ProtectedApplicationControlling {
 public:
  // `connection` and `windows` must outlive the controller.
  RunningApplicationController(
      XcbConnection& connection, ClientWindowWatcher& windows,
      std::optional<std::string> ownBundleIdentifier = std::string(kOwnBundleIdentifier));
  ~RunningApplicationController() override;
  RunningApplicationController(const RunningApplicationController&) = delete;
  RunningApplicationController& operator=(const RunningApplicationController&) = delete;

  bool isRunning(const AppLockTarget& target) override;
  // Iconifies every managed window of the process (unshading first: a shaded window is not
  // iconified) and unmaps its override-redirect windows, then answers through the loop once the
  // window manager has iconified every window: true, or false at half a second. Windows the
  // window manager does not minimize (docks, splash screens), and any still in view at the
  // deadline, are unmapped directly, and the answer is false: the app is to stay covered.
  Task<bool> hide(AppLockTarget target) override;
  bool isFrontmost(const AppLockTarget& target) override;
  std::vector<AppLockTarget> runningTargets(
      const std::unordered_set<std::string>& bundleIdentifiers) override;
  Task<bool> activate(AppLockTarget target) override;

  // Every running application, in the order its first window was mapped.
  std::vector<RunningApplication> runningApplications();
  // The running application `target` stands for, by the same rules as the operations above.
  std::optional<RunningApplication> runningApplication(const AppLockTarget& target);
  // The application in front: the one whose client holds the keyboard focus, or else the one
  // the window manager names active.
  std::optional<ActiveApplication> frontmostApplication();
  // The target of an identified application that passes the supported-app rule: under a
  // protected identifier whenever any identification route names one, else under the one the
  // application gives itself.
  std::optional<AppLockTarget> lockTarget(const RunningApplication& application) const;
  // The process that owns a client window, as the X server names it (else as it claims).
  std::optional<std::int32_t> processOfWindow(xcb_window_t window);
  // The target the process's windows are hidden and shown under, by the rules above; none for a
  // process without managed windows or one not identified as a supported app.
  std::optional<AppLockTarget> lockTargetOfProcess(std::int32_t processIdentifier);
  // The identifiers of the protected apps, whatever protection's switch says.
  void setProtectedIdentifiers(std::unordered_set<std::string> identifiers);

  // Which processes are locked now. Their new windows are iconified as they appear (and reported
  // as `applicationUnhidden`), and their override-redirect windows are unmapped whenever they
  // map and when they become locked. Nothing is locked until this is first called.
  void setLockedApplications(LockedApplications locked);

  // Maps back every window Quellmar unmapped itself, for Quellmar's end: nobody else could bring
  // them back. Call it while the connection is still open (the controller may outlive it).
  void restoreAllUnmapped();

  Signal<std::optional<ActiveApplication>> activeApplicationChanged;
  Signal<AppLockTarget> applicationRestoredToFront;
  Signal<AppLockTarget> applicationUnhidden;
  Signal<RunningApplication> applicationLaunched;
  Signal<TerminatedApplication> applicationTerminated;

 private:
  struct Core;
  static Task<bool> activateSteps(std::weak_ptr<Core> weakCore, AppLockTarget target);
  static Task<bool> hideSteps(std::weak_ptr<Core> weakCore, AppLockTarget target);

  void onClientsChanged(const std::vector<xcb_window_t>& added);
  void onActiveWindowChanged(std::optional<xcb_window_t> window);
  void onMinimizeChanged(const ClientWindowWatcher::MinimizeChange& change);
  void onProcessExited(const ProcessKey& process);
  std::optional<ActiveApplication> describeActive(std::optional<xcb_window_t> window);

  std::shared_ptr<Core> core_;
  // Processes whose first window has been announced (or that ran before the controller).
  std::unordered_set<ProcessKey, ProcessKeyHash> announced_;
  std::optional<ActiveApplication> lastActive_;
  std::vector<Connection> connections_;
};

}  // namespace quellmar
