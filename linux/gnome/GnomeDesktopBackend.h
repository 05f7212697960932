// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <functional>
#include <memory>
#include <optional>

#include "desktop/DesktopBackend.h"

namespace quellmar {

class ShellApplicationController;
class ShellWorkspace;
class ShellBridge;
class DesktopEntryIndex;
class ShieldPresenting;

namespace gnome {
class GnomeExtensionKeeper;
class GnomeShellExtensions;
struct EnabledExtensionsSetting;
}  // namespace gnome

// GNOME on Wayland: Quellmar's GNOME Shell extension sees and acts on every window, keeps the
// locked apps minimized itself, draws the shield and shows Quellmar's menu in the top bar. The
// extension speaks the same bridge as the KWin script, so the workspace and the application
// control are the shared ones (bridge/). Quellmar cannot load the extension: until it says hello,
// protection is unavailable, and the main window and the status say so. Once it has enforced,
// the status follows it (GnomeExtensionKeeper): switched off, it is turned back on, and
// Quellmar's own shield covers the screens until it enforces again.
class GnomeDesktopBackend final : public DesktopBackend {
 public:
  // What the backend reaches beyond the session bus.
  struct Options {
    // The Shell's enabled-extensions setting, for an extension the running Shell cannot enable.
    std::function<gnome::EnabledExtensionsSetting()> setting;
    // Whether the extension's files are in an extensions folder.
    std::function<bool()> installedOnDisk;
    // Quellmar's own full-screen shield, shown while the extension does not enforce.
    std::function<std::shared_ptr<ShieldPresenting>()> makeCover;
    // The user's setting, the extension folders, and Quellmar's shield windows.
    static Options forUser();
  };

  // None, with `error` set, when the bridge's object cannot be exported on `sessionBus`.
  static std::unique_ptr<GnomeDesktopBackend> create(DesktopSession session, TaskLoop& loop,
                                                     QDBusConnection sessionBus, std::string& error,
                                                     Options options = Options::forUser());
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
  gnome::GnomeExtensionKeeper& keeper() const { return *keeper_; }

 private:
  GnomeDesktopBackend(DesktopSession session, TaskLoop& loop, QDBusConnection sessionBus,
                      Options options);
  bool isProtecting() const;
  std::string coverAppName() const;

  DesktopSession session_;
  std::unique_ptr<ShellBridge> bridge_;
  std::shared_ptr<DesktopEntryIndex> entries_;
  std::unique_ptr<ShellWorkspace> workspace_;
  std::shared_ptr<ShellApplicationController> applications_;
  std::unique_ptr<gnome::GnomeShellExtensions> extensions_;
  std::unique_ptr<gnome::GnomeExtensionKeeper> keeper_;
  // What protectionUnavailable() answered when protectionChanged was last emitted.
  std::optional<std::string> notice_;
  std::vector<Connection> connections_;
};

// The notice while GNOME Shell runs without Quellmar's extension.
std::string gnomeExtensionMissingNotice();
// The notice while Quellmar turns its switched-off extension back on.
std::string gnomeExtensionSwitchedOffNotice();

}  // namespace quellmar
