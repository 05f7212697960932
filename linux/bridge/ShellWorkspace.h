// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bridge/BridgeReport.h"
#include "process/ProcessExitWatcher.h"
#include "services/QuellmarRuntimeWorkspace.h"
#include "tasks/TaskLoop.h"
#include "util/Signal.h"

namespace quellmar {

class ShellBridge;

// The windows the desktop shell has, as Quellmar's code inside it (the KWin script or the GNOME
// Shell extension) reports them, and the runtime's workspace built on them. It also keeps that
// code's list of locked apps in step with the coordinator: each change is pushed at once, and the
// shell side acknowledges it before it carries out anything queued after.
class ShellWorkspace final : public RuntimeWorkspace {
 public:
  // Which installed application a window belongs to: its desktop-file ID, or none.
  using Identify = std::function<std::optional<std::string>(const BridgeWindow&)>;

  // What the shell's code does with the list of locked apps. `enforce`: it minimizes their
  // windows and veils them (the shell is the backend). `veilOnly`: it only veils them in the
  // shell's own views, while Quellmar's X11 backend hides them and draws the shield.
  enum class Role { enforce, veilOnly };

  // `bridge` and `loop` must outlive the workspace.
  ShellWorkspace(ShellBridge& bridge, TaskLoop& loop, std::int32_t ownProcessIdentifier,
                 Identify identify, Role role = Role::enforce);
  ~ShellWorkspace() override;
  ShellWorkspace(const ShellWorkspace&) = delete;
  ShellWorkspace& operator=(const ShellWorkspace&) = delete;

  std::optional<FrontmostApplication> frontmostApplication() override;
  std::vector<AppLockTarget> runningRegularTargets() override;
  void setLockedApplications(const LockedApplications& locked) override;

  // The authentication agent's processes, whose dialog may go above the shield.
  void setAgentProcesses(std::vector<std::int32_t> processIdentifiers);

  // What Quellmar knows of X11 windows the shell shows through Xwayland: the process of a window
  // the shell knows none for (no _NET_WM_PID), asked of the X server, and the WM_CLASS names that
  // stand for an installed app. With them the shell's code judges such windows itself: the list
  // it enforces carries the names of the protected apps and each window's process found here.
  // A shell that does not say which of its windows are X11 ones (KWin 6) is given the X
  // server's client windows (_NET_CLIENT_LIST), which it finds among its own.
  struct X11Identity {
    std::function<std::optional<std::int32_t>(std::uint32_t x11Window)> processOf;
    std::function<std::vector<std::string>(const std::string& bundleIdentifier)> classNames;
    std::function<std::vector<std::uint32_t>()> clientWindows = {};
  };
  void setX11Identity(X11Identity identity);

  // ---- for the application controller, the monitor and the shield ----
  // A live process with at least one window that stands for `target`.
  bool isRunning(const AppLockTarget& target) const;
  // The active window stands for `target` and is not minimized.
  bool isFrontmost(const AppLockTarget& target) const;
  // `target` has windows and every one of them is minimized.
  bool isHidden(const AppLockTarget& target) const;
  std::vector<AppLockTarget> runningTargets(
      const std::unordered_set<std::string>& bundleIdentifiers) const;
  // The name the script knows the target's windows by.
  std::string scriptDesktopFile(const AppLockTarget& target) const;
  // The active window is one of Quellmar's own.
  bool isOwnWindowActive() const;
  // Quellmar itself is bringing this process forward: its restore is not someone else's.
  void expectOwnActivation(std::int32_t processIdentifier, bool expecting);

  // What the coordinator last said is locked; none before it said anything.
  const std::optional<LockedApplications>& lockedApplications() const { return locked_; }

  // The user (or another program, not the script) minimized a window of `target`.
  Signal<AppLockTarget> windowMinimized;
  // setLockedApplications was called.
  Signal<> lockedApplicationsChanged;

 private:
  struct Entry {
    BridgeWindow window;
    std::optional<AppLockTarget> target;
    // The shell minimized it as it was brought forward before Quellmar knew whose it was.
    bool forwardWhileUnknown = false;
  };
  // The app whose locked window was brought forward, now or, once known, earlier.
  std::optional<AppLockTarget> broughtForward(Entry& entry, bool enforced);

  void onReport(const BridgeReport& report);
  // The window as reported, with the process the X server named where the shell knew none.
  BridgeWindow withProcess(const BridgeWindow& window);
  // Gives the shell the X server's client windows when some are news to it; looks again up to
  // `triesLeft` times while a window the shell reported may be an X11 one not yet listed.
  void offerX11ClientWindows(int triesLeft);
  static constexpr int kX11ListTries = 5;
  static constexpr double kX11ListAgainSeconds = 0.2;
  void onScriptStarted();
  std::optional<AppLockTarget> targetOf(const BridgeWindow& window);
  Entry& remember(const BridgeWindow& window);
  void forget(const std::string& id);
  const Entry* activeEntry() const;
  void pushState();
  void postLaunch();

  ShellBridge& bridge_;
  TaskLoop& loop_;
  std::int32_t ownProcessIdentifier_;
  Role role_;
  Identify identify_;
  std::vector<Entry> windows_;  // in the order they were first reported
  std::optional<std::string> activeId_;
  std::optional<LockedApplications> locked_;
  std::vector<std::int32_t> agentProcesses_;
  std::unordered_set<std::int32_t> ownActivations_;
  X11Identity x11_;
  // Windows reported without a process, by ID: the process the X server named.
  std::unordered_map<std::string, std::int32_t> x11Processes_;
  // The X server's client windows the shell has been given (none until one of its windows came
  // without its X11 window).
  std::vector<std::uint32_t> x11ClientWindows_;
  std::unordered_map<std::int32_t, std::optional<AppLockTarget>> processTargets_;
  std::unordered_map<ProcessKey, std::int32_t, ProcessKeyHash> watchedProcesses_;
  ProcessExitWatcher exits_;
  bool launchPosted_ = false;
  std::shared_ptr<ShellWorkspace*> alive_ = std::make_shared<ShellWorkspace*>(this);
  std::vector<Connection> connections_;
};

}  // namespace quellmar
