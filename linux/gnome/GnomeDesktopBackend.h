// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <memory>
#include <optional>

#include "desktop/DesktopBackend.h"

namespace quellmar {

class ShellApplicationController;
class ShellWorkspace;
class ShellBridge;
class DesktopEntryIndex;

// GNOME on Wayland: Quellmar's GNOME Shell extension sees and acts on every window, keeps the
// locked apps minimized itself, draws the shield and shows Quellmar's menu in the top bar. The
// extension speaks the same bridge as the KWin script, so the workspace and the application
// control are the KWin backend's. Quellmar cannot load the extension: until it says hello,
// protection is unavailable, and the main window and the status say so.
class GnomeDesktopBackend final : public DesktopBackend {
 public:
  // None, with `error` set, when the bridge's object cannot be exported on `sessionBus`.
  static std::unique_ptr<GnomeDesktopBackend> create(DesktopSession session, TaskLoop& loop,
                                                     QDBusConnection sessionBus,
                                                     std::string& error);
  ~GnomeDesktopBackend() override;

  const DesktopSession& session() const override { return session_; }
  std::optional<std::string> protectionUnavailable() const override;
  std::shared_ptr<ProtectedApplicationControlling> applications() override;
  RuntimeWorkspace& workspace() override;
  std::unique_ptr<RuntimeWindowMonitoring> makeWindowMonitor(MinimizeAction onMinimize) override;
  std::shared_ptr<ShieldWindowSystem> shieldWindowSystem() override;
  std::shared_ptr<ShieldPresenting> makeShield() override;
  std::vector<RunningRegularApplication> runningForCatalog() override;
  Task<bool> standDownForQuit() override;

  ShellBridge& bridge() const { return *bridge_; }

 private:
  GnomeDesktopBackend(DesktopSession session, TaskLoop& loop, QDBusConnection sessionBus);

  DesktopSession session_;
  std::unique_ptr<ShellBridge> bridge_;
  std::shared_ptr<DesktopEntryIndex> entries_;
  std::unique_ptr<ShellWorkspace> workspace_;
  std::shared_ptr<ShellApplicationController> applications_;
  std::vector<Connection> connections_;
};

// The notice while GNOME Shell runs without Quellmar's extension.
std::string gnomeExtensionMissingNotice();

}  // namespace quellmar
