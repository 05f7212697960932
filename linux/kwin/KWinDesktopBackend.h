// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <memory>

#include "desktop/DesktopBackendParts.h"

namespace quellmar {

class ShellApplicationController;
class KWinBridge;
class KWinScriptLoader;
class ShellWorkspace;
class DesktopEntryIndex;

// KDE Plasma on Wayland: Quellmar's script inside KWin sees and acts on every window, and keeps
// the locked apps minimized itself; Quellmar's own windows are ordinary Wayland windows that the
// script keeps above. The script is loaded at start, again whenever KWin comes back, and taken
// out when Quellmar ends.
class KWinDesktopBackend final
    : public DesktopBackendParts<ShellApplicationController, ShellWorkspace> {
 public:
  // None, with `error` set, when the bridge's object cannot be exported on `sessionBus`.
  static std::unique_ptr<KWinDesktopBackend> create(DesktopSession session, TaskLoop& loop,
                                                    QDBusConnection sessionBus, std::string& error);
  ~KWinDesktopBackend() override;

  std::unique_ptr<RuntimeWindowMonitoring> makeWindowMonitor(MinimizeAction onMinimize) override;
  std::vector<RunningRegularApplication> runningForCatalog() override;

  KWinBridge& bridge() const { return *bridge_; }

 private:
  KWinDesktopBackend(DesktopSession session, TaskLoop& loop, QDBusConnection sessionBus);
  void followAuthenticationAgent();

  QDBusConnection bus_;
  std::unique_ptr<KWinBridge> bridge_;
  std::unique_ptr<KWinScriptLoader> loader_;
  std::shared_ptr<DesktopEntryIndex> entries_;
  std::unique_ptr<QObject> agentWatcher_;
  std::optional<Connection> scriptWanted_;
};

}  // namespace quellmar
