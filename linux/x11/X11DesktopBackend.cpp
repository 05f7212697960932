// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11/X11DesktopBackend.h"

#include "x11/AppWindowMonitor.h"
#include "x11/ClientWindowWatcher.h"
#include "x11/RunningApplicationController.h"
#include "x11/X11RuntimeWindowMonitor.h"
#include "x11/X11RuntimeWorkspace.h"
#include "x11/X11ShieldWindowSystem.h"
#include "x11/XcbConnection.h"

namespace quellmar {

std::unique_ptr<X11DesktopBackend> X11DesktopBackend::open(DesktopSession session, TaskLoop& loop) {
  auto connection = XcbConnection::open();
  if (!connection) {
    return nullptr;
  }
  return std::unique_ptr<X11DesktopBackend>(
      new X11DesktopBackend(std::move(session), std::move(connection), loop));
}

X11DesktopBackend::X11DesktopBackend(DesktopSession session,
                                     std::unique_ptr<XcbConnection> connection, TaskLoop& loop)
    : DesktopBackendParts(std::move(session)),
      connection_(std::move(connection)),
      windows_(std::make_unique<ClientWindowWatcher>(*connection_)) {
  applications_ = std::make_shared<RunningApplicationController>(*connection_, *windows_);
  workspace_ = std::make_unique<X11RuntimeWorkspace>(*applications_, loop);
  shield_ = std::make_shared<X11ShieldWindowSystem>();
}

X11DesktopBackend::~X11DesktopBackend() {
  // Quellmar is going: what it took out of view itself comes back while the connection is open.
  applications_->restoreAllUnmapped();
  releaseParts();
}

std::unique_ptr<RuntimeWindowMonitoring> X11DesktopBackend::makeWindowMonitor(
    MinimizeAction onMinimize) {
  return std::make_unique<X11RuntimeWindowMonitor>(std::make_unique<AppWindowMonitor>(
      *connection_, *windows_, *applications_, std::move(onMinimize)));
}

std::vector<RunningRegularApplication> X11DesktopBackend::runningForCatalog() {
  std::vector<RunningRegularApplication> running;
  for (const auto& application : applications_->runningApplications()) {
    if (application.isRegular() && application.identifier) {
      running.push_back({application.identifier, std::nullopt});
    }
  }
  return running;
}

}  // namespace quellmar
