// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "desktop/DesktopBackend.h"

namespace quellmar {

// A Wayland session Quellmar has no way into: it cannot see other apps' windows, hide them or
// cover them. It reports no application events, finds nothing running and answers every request
// with "no", so the coordinator never counts an app as hidden that was not; the main window and
// the tray say that protection is unavailable.
class UnsupportedDesktopBackend final : public DesktopBackend {
 public:
  explicit UnsupportedDesktopBackend(DesktopSession session);
  ~UnsupportedDesktopBackend() override;

  const DesktopSession& session() const override { return session_; }
  std::optional<std::string> protectionUnavailable() const override;
  std::shared_ptr<ProtectedApplicationControlling> applications() override;
  RuntimeWorkspace& workspace() override;
  std::unique_ptr<RuntimeWindowMonitoring> makeWindowMonitor(MinimizeAction onMinimize) override;
  std::shared_ptr<ShieldWindowSystem> shieldWindowSystem() override;
  std::vector<RunningRegularApplication> runningForCatalog() override;

 private:
  DesktopSession session_;
  std::shared_ptr<ProtectedApplicationControlling> applications_;
  std::unique_ptr<RuntimeWorkspace> workspace_;
};

}  // namespace quellmar
