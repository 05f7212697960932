#pragma once

#include <optional>
#include <vector>

#include "services/QuellmarRuntimeWorkspace.h"
#include "util/Signal.h"

namespace quellmar {

class RunningApplicationController;

// The runtime's view of the desktop's running applications, read through the shell's X11
// controller: its four notifications become the workspace's, and the queries read the windows
// afresh each time.
class X11RuntimeWorkspace final : public RuntimeWorkspace {
 public:
  // `applications` must outlive the workspace.
  explicit X11RuntimeWorkspace(RunningApplicationController& applications);
  ~X11RuntimeWorkspace() override;
  X11RuntimeWorkspace(const X11RuntimeWorkspace&) = delete;
  X11RuntimeWorkspace& operator=(const X11RuntimeWorkspace&) = delete;

  std::optional<FrontmostApplication> frontmostApplication() override;
  std::vector<AppLockTarget> runningRegularTargets() override;

 private:
  RunningApplicationController& applications_;
  std::vector<Connection> connections_;
};

}  // namespace quellmar
