// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11/X11DesktopBackend.h"

#include "x11/AppWindowMonitor.h"
#include "x11/ClientWindowWatcher.h"
#include "x11/RunningApplicationController.h"
#include "x11/WindowQueries.h"
#include "x11/X11RuntimeWindowMonitor.h"
#include "x11/X11RuntimeWorkspace.h"
#include "x11/X11ShellVeil.h"
#include "x11/X11ShieldWindowSystem.h"
#include "x11/XcbConnection.h"

namespace quellmar {

// The constructor is private, so this is the only way to build a backend, and it runs only once an
// X connection exists. When XcbConnection::open fails, the result is null.
std::unique_ptr<X11DesktopBackend> X11DesktopBackend::open(DesktopSession session, TaskLoop& loop,
                                                           const QDBusConnection& sessionBus) {
  auto connection = XcbConnection::open();
  if (!connection) {
    return nullptr;
  }
  // std::make_unique cannot reach a private constructor, so the pointer is built with new here.
  return std::unique_ptr<X11DesktopBackend>(
      new X11DesktopBackend(std::move(session), std::move(connection), loop, sessionBus));
}

// Members start in declaration order: connection_ comes before windows_, because the watcher is
// built on *connection_.
X11DesktopBackend::X11DesktopBackend(DesktopSession session,
                                     std::unique_ptr<XcbConnection> connection, TaskLoop& loop,
                                     const QDBusConnection& sessionBus)
    : DesktopBackendParts(std::move(session)),
      connection_(std::move(connection)),
      windows_(std::make_unique<ClientWindowWatcher>(*connection_)) {
  // applications_ is shared so that the veil's callbacks can hold it weakly. The workspace keeps a
  // reference to it and to loop.
  applications_ = std::make_shared<RunningApplicationController>(*connection_, *windows_);
  workspace_ = std::make_unique<X11RuntimeWorkspace>(*applications_, loop);
  shield_ = std::make_shared<X11ShieldWindowSystem>();
  // The veil's callbacks hold the controller weakly, so they never keep it alive. Once it is gone
  // they answer nullopt.
  std::weak_ptr<RunningApplicationController> applications = applications_;
  veil_ = X11ShellVeil::create(
      session_.shellVeil, sessionBus, loop,
      {[applications](std::uint32_t window) -> std::optional<std::int32_t> {
         auto controller = applications.lock();
         return controller ? controller->processOfWindow(window) : std::nullopt;
       },
       [applications](std::int32_t pid) -> std::optional<AppLockTarget> {
         auto controller = applications.lock();
         return controller ? controller->lockTargetOfProcess(pid) : std::nullopt;
       },
       [connection = connection_.get()] {
         const auto clients = readClientList(*connection);
         return std::vector<std::uint32_t>(clients.begin(), clients.end());
       }});
  // veil_ is null when the session has no shell veil, the bus is down, or the bridge could not be
  // published. The backend then runs with hiding and shield only.
  if (veil_) {
    X11ShellVeil* veil = veil_.get();
    // Each locked list reaches the veil after the workspace has passed it to the controller.
    connections_.push_back(workspace_->lockedApplicationsChanged.connect(
        [veil](const LockedApplications& locked) { veil->setLockedApplications(locked); }));
    connections_.push_back(veil_->menuRowRequested.connect(
        [this](const std::string& row) { menuRowRequested.emit(row); }));
  }
}

// Subscriptions go first, so no callback reaches the veil or this object during teardown. The veil
// follows, then unmapped windows are restored while the connection is still open, before
// releaseParts().
X11DesktopBackend::~X11DesktopBackend() {
  connections_.clear();
  veil_.reset();
  // Quellmar is going: what it took out of view itself comes back while the connection is open.
  applications_->restoreAllUnmapped();
  releaseParts();
}

// Without a veil, the monitor has no problem callback, so its enforcementProblem() is always
// nullopt.
std::unique_ptr<RuntimeWindowMonitoring> X11DesktopBackend::makeWindowMonitor(
    MinimizeAction onMinimize) {
  auto monitor = std::make_unique<AppWindowMonitor>(*connection_, *windows_, *applications_,
                                                    std::move(onMinimize));
  if (!veil_) {
    return std::make_unique<X11RuntimeWindowMonitor>(std::move(monitor));
  }
  X11ShellVeil* veil = veil_.get();
  auto runtimeMonitor = std::make_unique<X11RuntimeWindowMonitor>(
      std::move(monitor), [veil] { return veil->problem(); });
  // The monitor goes before the backend (the runtime holds it), and the connection with it.
  X11RuntimeWindowMonitor* raw = runtimeMonitor.get();
  // When the veil's state changes, the monitor emits enforcementChanged so the status re-reads
  // problem(). The monitor keeps this connection, so the raw pointer is never called after the
  // monitor is gone.
  runtimeMonitor->keep(veil_->changed.connect([raw] { raw->enforcementChanged.emit(); }));
  return runtimeMonitor;
}

// Only regular apps with a non-empty identifier are listed, each with nullopt as its second field.
std::vector<RunningRegularApplication> X11DesktopBackend::runningForCatalog() {
  std::vector<RunningRegularApplication> running;
  for (const auto& application : applications_->runningApplications()) {
    if (application.isRegular() && application.identifier) {
      running.push_back({application.identifier, std::nullopt});
    }
  }
  return running;
}

// An authenticated quit ends protection: the extension lifts its veils and keeps them off once
// Quellmar is gone. Without its answer Quellmar quits anyway, and the veils stay: the safe side.
Task<bool> X11DesktopBackend::standDownForQuit() {
  // Without a veil there is nothing to stand down, so the quit goes ahead at once.
  if (!veil_) {
    co_return true;
  }
  co_return co_await veil_->standDownForQuit();
}

}  // namespace quellmar
