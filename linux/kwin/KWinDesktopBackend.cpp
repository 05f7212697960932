// SPDX-License-Identifier: GPL-3.0-or-later
#include "kwin/KWinDesktopBackend.h"

#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QWindow>

#include "bridge/ShellApplicationController.h"
#include "bridge/ShellWorkspace.h"
#include "kwin/KWinBridge.h"
#include "kwin/KWinScriptLoader.h"
#include "kwin/KWinWindowMonitor.h"
#include "process/DesktopEntryIndex.h"
#include "process/ProcessInfo.h"
#include "services/shield/ShieldWindowSystem.h"
#include "x11/XwaylandProcesses.h"

namespace quellmar {
namespace {

// Plasma's authentication agent: its windows, found by the process that owns this name, are
// the only ones allowed above the shield.
constexpr const char* kAgentService = "org.kde.polkit-kde-authentication-agent-1";

// The shield's requests on KWin: the script keeps the full-screen panels above everything but
// the authentication dialog and hands them the focus; Qt's focus says which panel has it.
class KWinShieldWindowSystem final : public ShieldWindowSystem {
 public:
  KWinShieldWindowSystem(KWinBridge& bridge, ShellWorkspace& workspace)
      : bridge_(bridge), workspace_(workspace) {}
  // The panel paints its own background: Wayland maps a window only with its first buffer.
  void prepare(WId, QColor) override { bridge_.setShield(true); }
  // The script learns of the shield over the bus, in order with what it is asked to hide.
  void flushRequests() override {}
  void activate(WId) override { bridge_.setShield(true); }
  void shieldDown() override { bridge_.setShield(false); }
  std::optional<WId> active() override {
    QWindow* focus = QGuiApplication::focusWindow();
    if (!focus || !workspace_.isOwnWindowActive()) {
      return std::nullopt;
    }
    return focus->winId();
  }

 private:
  KWinBridge& bridge_;
  ShellWorkspace& workspace_;
};

}  // namespace

std::unique_ptr<KWinDesktopBackend> KWinDesktopBackend::create(DesktopSession session,
                                                               TaskLoop& loop,
                                                               QDBusConnection sessionBus,
                                                               std::string& error) {
  std::unique_ptr<KWinDesktopBackend> backend(
      new KWinDesktopBackend(std::move(session), loop, sessionBus));
  if (!backend->bridge_->publish()) {
    error = "could not offer the KWin bridge on the session bus.";
    return nullptr;
  }
  backend->followAuthenticationAgent();
  return backend;
}

KWinDesktopBackend::KWinDesktopBackend(DesktopSession session, TaskLoop& loop,
                                       QDBusConnection sessionBus)
    : DesktopBackendParts(std::move(session)),
      bus_(sessionBus),
      bridge_(std::make_unique<KWinBridge>(sessionBus, loop)),
      loader_(std::make_unique<KWinScriptLoader>(sessionBus, KWinScriptLoader::installedScript(),
                                                 loop)),
      entries_(std::make_shared<DesktopEntryIndex>(DesktopEntryIndex::load())) {
  auto entries = entries_;
  auto identify = [entries](const BridgeWindow& window) {
    // KWin gives an X11 window (Xwayland) no desktop-file name as a rule: it is identified as on
    // an X11 desktop. KWin 6 does not say which windows are X11 ones until Quellmar told it, so
    // a window without a desktop-file name is judged so from the start, as the script does.
    if (window.x11Window != 0 || window.desktopFile.empty()) {
      return entries->entryForX11Window(window.desktopFile, window.resourceClass,
                                        window.resourceName, window.processIdentifier);
    }
    return entries->entryForShellWindow(window.desktopFile, window.processIdentifier);
  };
  workspace_ = std::make_unique<ShellWorkspace>(*bridge_, loop,
                                                static_cast<std::int32_t>(::getpid()), identify);
  auto xwayland = std::make_shared<XwaylandProcesses>();
  workspace_->setX11Identity(
      {[xwayland](std::uint32_t window) { return xwayland->processOf(window); },
       [entries](const std::string& id) { return entries->x11ClassNames(id); },
       [xwayland] { return xwayland->clientWindows(); }});
  applications_ = std::make_shared<ShellApplicationController>(*bridge_, *workspace_);
  shield_ = std::make_shared<KWinShieldWindowSystem>(*bridge_, *workspace_);
  loader_->follow(*bridge_);
}

KWinDesktopBackend::~KWinDesktopBackend() {
  loader_->unload();
  releaseParts();
}

void KWinDesktopBackend::followAuthenticationAgent() {
  const QString agent = QString::fromLatin1(kAgentService);
  auto* watcher = new QDBusServiceWatcher(agent, bus_, QDBusServiceWatcher::WatchForOwnerChange);
  agentWatcher_.reset(watcher);
  ShellWorkspace* workspace = workspace_.get();
  QDBusConnection bus = bus_;
  auto lookUp = [watcher, workspace, bus, agent] {
    auto* call = new QDBusPendingCallWatcher(
        bus.interface()->asyncCall(QStringLiteral("GetConnectionUnixProcessID"), agent), watcher);
    QObject::connect(call, &QDBusPendingCallWatcher::finished, watcher,
                     [workspace](QDBusPendingCallWatcher* self) {
                       self->deleteLater();
                       QDBusPendingReply<uint> reply = *self;
                       std::vector<std::int32_t> pids;
                       if (!reply.isError()) {
                         pids.push_back(static_cast<std::int32_t>(reply.value()));
                       }
                       workspace->setAgentProcesses(std::move(pids));
                     });
  };
  QObject::connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, watcher,
                   [lookUp](const QString&, const QString&, const QString&) { lookUp(); });
  lookUp();
}

std::unique_ptr<RuntimeWindowMonitoring> KWinDesktopBackend::makeWindowMonitor(
    MinimizeAction onMinimize) {
  return std::make_unique<KWinWindowMonitor>(*bridge_, *workspace_, std::move(onMinimize));
}

std::vector<RunningRegularApplication> KWinDesktopBackend::runningForCatalog() {
  std::vector<RunningRegularApplication> running;
  for (const auto& target : workspace_->runningRegularTargets()) {
    running.push_back({target.bundleIdentifier, std::nullopt});
  }
  return running;
}

}  // namespace quellmar
