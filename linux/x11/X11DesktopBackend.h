// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <memory>

#include "desktop/DesktopBackendParts.h"

namespace quellmar {

class ClientWindowWatcher;
class RunningApplicationController;
class X11RuntimeWorkspace;
class X11ShellVeil;
class XcbConnection;

// The X11 session: Quellmar's own connection to the X server, its window watcher, the
// controller that acts on other clients through the window manager, and the shield's requests
// on Qt's connection.
class X11DesktopBackend final
    : public DesktopBackendParts<RunningApplicationController, X11RuntimeWorkspace> {
 public:
  // None when the X server cannot be reached or lacks what Quellmar needs. Where the session's
  // shell draws its own views of every window (session.shellVeil), Quellmar's code inside it is
  // also given the locked apps to veil there, over `sessionBus`.
  static std::unique_ptr<X11DesktopBackend> open(DesktopSession session, TaskLoop& loop,
                                                 const QDBusConnection& sessionBus);
  ~X11DesktopBackend() override;

  std::unique_ptr<RuntimeWindowMonitoring> makeWindowMonitor(MinimizeAction onMinimize) override;
  std::vector<RunningRegularApplication> runningForCatalog() override;
  Task<bool> standDownForQuit() override;

 private:
  X11DesktopBackend(DesktopSession session, std::unique_ptr<XcbConnection> connection,
                    TaskLoop& loop, const QDBusConnection& sessionBus);

  std::unique_ptr<XcbConnection> connection_;
  std::unique_ptr<ClientWindowWatcher> windows_;
  std::unique_ptr<X11ShellVeil> veil_;
  std::vector<Connection> connections_;
};

}  // namespace quellmar
