// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11/X11RuntimeWorkspace.h"

#include "x11/RunningApplicationController.h"

namespace quellmar {

X11RuntimeWorkspace::X11RuntimeWorkspace(RunningApplicationController& applications, TaskLoop& loop)
    : applications_(applications), loop_(loop) {
  // The weak handle is taken before any subscription. Posted tasks check it, so a task that runs
  // after the workspace and alive_ are destroyed emits nothing.
  std::weak_ptr<X11RuntimeWorkspace*> weak = alive_;
  // Activation and termination are passed on at once, in the controller's own call.
  connections_.push_back(applications_.activeApplicationChanged.connect(
      [this](const std::optional<ActiveApplication>&) { didActivate.emit(); }));
  // Judged at once: the app is already visible, and the shield must cover it now.
  connections_.push_back(applications_.applicationRestoredToFront.connect(
      [this](const AppLockTarget& target) { didUnhideToFront.emit(target); }));
  connections_.push_back(
      applications_.applicationUnhidden.connect([this, weak](const AppLockTarget& target) {
        // The target is captured by copy, because the reference does not outlive the handler. The
        // emit waits until the current batch of events is done.
        loop_.post([weak, target] {
          if (auto alive = weak.lock()) {
            (*alive)->didUnhide.emit(target);
          }
        });
      }));
  connections_.push_back(
      applications_.applicationLaunched.connect([this, weak](const RunningApplication&) {
        // A launch is deferred the same way. Only the fact of a launch is passed on, not which
        // application.
        loop_.post([weak] {
          if (auto alive = weak.lock()) {
            (*alive)->didLaunch.emit();
          }
        });
      }));
  connections_.push_back(applications_.applicationTerminated.connect(
      [this](const TerminatedApplication& ended) { didTerminate.emit(ended.target); }));
}

X11RuntimeWorkspace::~X11RuntimeWorkspace() = default;

// The controller's active application is reduced to pid, target and regularity. The result is
// nullopt when there is none.
std::optional<FrontmostApplication> X11RuntimeWorkspace::frontmostApplication() {
  const auto active = applications_.frontmostApplication();
  if (!active) {
    return std::nullopt;
  }
  return FrontmostApplication{active->processIdentifier, active->target, active->isRegular};
}

// Non-regular apps are skipped, and so are regular ones for which the controller finds no lock
// target.
std::vector<AppLockTarget> X11RuntimeWorkspace::runningRegularTargets() {
  std::vector<AppLockTarget> targets;
  for (const auto& application : applications_.runningApplications()) {
    if (!application.isRegular()) {
      continue;
    }
    if (auto target = applications_.lockTarget(application)) {
      targets.push_back(std::move(*target));
    }
  }
  return targets;
}

void X11RuntimeWorkspace::setLockedApplications(const LockedApplications& locked) {
  // The controller gets the list first, so listeners such as the veil act on a list the controller
  // already enforces.
  applications_.setLockedApplications(locked);
  lockedApplicationsChanged.emit(locked);
}

void X11RuntimeWorkspace::setProtectedIdentifiers(std::unordered_set<std::string> identifiers) {
  applications_.setProtectedIdentifiers(std::move(identifiers));
}

}  // namespace quellmar
