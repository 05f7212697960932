// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "services/QuellmarRuntimeWorkspace.h"
#include "tasks/TaskLoop.h"
#include "util/Signal.h"

namespace quellmar {

class RunningApplicationController;

// The runtime's view of the desktop's running applications, read through the shell's X11
// controller: its four notifications become the workspace's, and the queries read the windows
// afresh each time.
//
// A window manager asked to bring an iconified window forward restores it first and makes it
// active only after a round trip of its own, so the active window cannot tell such a restore
// from one in the background. The request itself can: it passes through the root, and a restore
// that follows it is passed on as `didUnhideToFront`, at once. Other restores, and new windows
// (mapped before they are focused), are passed on once the current batch of X events has been
// handled, when the active window of that batch is known.
class X11RuntimeWorkspace final : public RuntimeWorkspace {
 public:
  // `applications` and `loop` must outlive the workspace.
  X11RuntimeWorkspace(RunningApplicationController& applications, TaskLoop& loop);
  ~X11RuntimeWorkspace() override;
  X11RuntimeWorkspace(const X11RuntimeWorkspace&) = delete;
  X11RuntimeWorkspace& operator=(const X11RuntimeWorkspace&) = delete;

  std::optional<FrontmostApplication> frontmostApplication() override;
  std::vector<AppLockTarget> runningRegularTargets() override;
  void setLockedApplications(const LockedApplications& locked) override;
  void setProtectedIdentifiers(std::unordered_set<std::string> identifiers) override;

  // Each list of locked apps, after the controller has it: the shell's veils follow it.
  Signal<const LockedApplications&> lockedApplicationsChanged;

 private:
  RunningApplicationController& applications_;
  TaskLoop& loop_;
  // Posted notifications hold this weakly, so none arrives after the workspace is gone.
  std::shared_ptr<X11RuntimeWorkspace*> alive_ = std::make_shared<X11RuntimeWorkspace*>(this);
  std::vector<Connection> connections_;
};

}  // namespace quellmar
