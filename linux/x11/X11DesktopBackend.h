// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "desktop/DesktopBackend.h"

namespace quellmar {

class ClientWindowWatcher;
class RunningApplicationController;
class X11RuntimeWorkspace;
class X11ShieldWindowSystem;
class XcbConnection;

// The X11 session: Quellmar's own connection to the X server, its window watcher, the
// controller that acts on other clients through the window manager, and the shield's requests
// on Qt's connection.
class X11DesktopBackend final : public DesktopBackend {
 public:
  // None when the X server cannot be reached or lacks what Quellmar needs.
  static std::unique_ptr<X11DesktopBackend> open(DesktopSession session, TaskLoop& loop);
  ~X11DesktopBackend() override;

  const DesktopSession& session() const override { return session_; }
  std::shared_ptr<ProtectedApplicationControlling> applications() override;
  RuntimeWorkspace& workspace() override;
  std::unique_ptr<RuntimeWindowMonitoring> makeWindowMonitor(MinimizeAction onMinimize) override;
  std::shared_ptr<ShieldWindowSystem> shieldWindowSystem() override;
  std::vector<RunningRegularApplication> runningForCatalog() override;

 private:
  X11DesktopBackend(DesktopSession session, std::unique_ptr<XcbConnection> connection,
                    TaskLoop& loop);

  DesktopSession session_;
  std::unique_ptr<XcbConnection> connection_;
  std::unique_ptr<ClientWindowWatcher> windows_;
  std::shared_ptr<RunningApplicationController> applications_;
  std::unique_ptr<X11RuntimeWorkspace> workspace_;
  std::shared_ptr<X11ShieldWindowSystem> shield_;
};

}  // namespace quellmar
