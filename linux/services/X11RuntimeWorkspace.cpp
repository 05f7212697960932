/*
 * Adapts the running-application controller to the runtime workspace. The constructor subscribes
 * to the controller's four signals and re-emits each as a workspace signal, keeping only the
 * target where the workspace signal takes one. Those connections are held in connections_ for the
 * workspace's lifetime. The queries ask the controller on each call and convert its answers.
 */
#include "services/X11RuntimeWorkspace.h"

#include "services/RunningApplicationController.h"

namespace quellmar {

X11RuntimeWorkspace::X11RuntimeWorkspace(RunningApplicationController& applications)
    : applications_(applications) {
  connections_.push_back(applications_.activeApplicationChanged.connect(
      [this](const std::optional<ActiveApplication>&) { didActivate.emit(); }));
  connections_.push_back(applications_.applicationUnhidden.connect(
      [this](const AppLockTarget& target) { didUnhide.emit(target); }));
  connections_.push_back(applications_.applicationLaunched.connect(
      [this](const RunningApplication&) { didLaunch.emit(); }));
  connections_.push_back(applications_.applicationTerminated.connect(
      [this](const TerminatedApplication& ended) { didTerminate.emit(ended.target); }));
}

X11RuntimeWorkspace::~X11RuntimeWorkspace() = default;

std::optional<FrontmostApplication> X11RuntimeWorkspace::frontmostApplication() {
  const auto active = applications_.frontmostApplication();
  if (!active) {
    return std::nullopt;
  }
  return FrontmostApplication{active->processIdentifier, active->target, active->isRegular};
}

std::vector<AppLockTarget> X11RuntimeWorkspace::runningRegularTargets() {
  // Only regular applications that the controller maps to a lock target are kept; the rest are
  // skipped without error, so the list can be empty.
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

}  // namespace quellmar
