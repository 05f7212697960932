// SPDX-License-Identifier: GPL-3.0-or-later
#include "gnome/GnomeDesktopBackend.h"

#include <unistd.h>

#include <algorithm>

#include "bridge/ShellApplicationController.h"
#include "bridge/ShellBridge.h"
#include "bridge/ShellWorkspace.h"
#include "gnome/GnomeBridgeProtocol.h"
#include "gnome/GnomeShieldController.h"
#include "process/DesktopEntryIndex.h"
#include "process/ProcessInfo.h"
#include "services/shield/ShieldWindowSystem.h"
#include "text/Translation.h"

namespace quellmar {
namespace {

// The window monitor on GNOME: the extension reports every minimize with whether it made it.
class GnomeWindowMonitor final : public RuntimeWindowMonitoring {
 public:
  GnomeWindowMonitor(ShellWorkspace& workspace, DesktopBackend::MinimizeAction onMinimize)
      : onMinimize_(std::move(onMinimize)) {
    connection_ = workspace.windowMinimized.connect([this](const AppLockTarget& target) {
      if (std::find(watched_.begin(), watched_.end(), target) != watched_.end()) {
        onMinimize_(target);
      }
    });
  }
  void watch(const std::vector<AppLockTarget>& targets) override { watched_ = targets; }
  void stopAll() override { watched_.clear(); }

 private:
  DesktopBackend::MinimizeAction onMinimize_;
  std::vector<AppLockTarget> watched_;
  Connection connection_;
};

ShellBridge::Endpoint gnomeEndpoint() {
  return {QString::fromLatin1(gnomebridge::kShellService),
          QString::fromLatin1(gnomebridge::kObjectPath),
          QString::fromLatin1(gnomebridge::kInterface), QStringLiteral("GNOME Shell")};
}

}  // namespace

std::string gnomeExtensionMissingNotice() {
  return tx(
      "Quellmar cannot protect apps yet, because its GNOME Shell extension is not running. "
      "Turn on the Quellmar extension in Extensions, then log out and log in again. Your "
      "protected apps and settings are kept unchanged.");
}

std::unique_ptr<GnomeDesktopBackend> GnomeDesktopBackend::create(DesktopSession session,
                                                                 TaskLoop& loop,
                                                                 QDBusConnection sessionBus,
                                                                 std::string& error) {
  std::unique_ptr<GnomeDesktopBackend> backend(
      new GnomeDesktopBackend(std::move(session), loop, sessionBus));
  if (!backend->bridge_->publish()) {
    error = "could not offer the GNOME Shell bridge on the session bus.";
    return nullptr;
  }
  return backend;
}

GnomeDesktopBackend::GnomeDesktopBackend(DesktopSession session, TaskLoop& loop,
                                         QDBusConnection sessionBus)
    : session_(std::move(session)),
      entries_(std::make_shared<DesktopEntryIndex>(DesktopEntryIndex::load())) {
  auto timing = ShellBridge::defaultTiming();
  timing.commandDeadlineMs = gnomebridge::kCommandDeadlineMs;
  bridge_ = std::make_unique<ShellBridge>(gnomeEndpoint(), sessionBus, loop, timing);
  auto entries = entries_;
  auto identify = [entries](const BridgeWindow& window) {
    return entries->entryForShellWindow(window.desktopFile, window.processIdentifier);
  };
  workspace_ = std::make_unique<ShellWorkspace>(*bridge_, loop,
                                                static_cast<std::int32_t>(::getpid()), identify);
  applications_ = std::make_shared<ShellApplicationController>(*bridge_, *workspace_);
  connections_.push_back(bridge_->scriptStarted.connect([this] { protectionChanged.emit(); }));
  connections_.push_back(bridge_->scriptStopped.connect([this] { protectionChanged.emit(); }));
  connections_.push_back(bridge_->requested.connect([this](const BridgeReport& report) {
    if (report.kind == BridgeReport::Kind::menu) {
      menuRowRequested.emit(report.name);
    }
  }));
}

GnomeDesktopBackend::~GnomeDesktopBackend() {
  connections_.clear();
}

std::optional<std::string> GnomeDesktopBackend::protectionUnavailable() const {
  if (bridge_->isScriptConnected()) {
    return std::nullopt;
  }
  return gnomeExtensionMissingNotice();
}

std::shared_ptr<ProtectedApplicationControlling> GnomeDesktopBackend::applications() {
  return applications_;
}

RuntimeWorkspace& GnomeDesktopBackend::workspace() {
  return *workspace_;
}

std::unique_ptr<RuntimeWindowMonitoring> GnomeDesktopBackend::makeWindowMonitor(
    MinimizeAction onMinimize) {
  return std::make_unique<GnomeWindowMonitor>(*workspace_, std::move(onMinimize));
}

// Quellmar's own shield windows are not used on GNOME: the extension draws the shield.
std::shared_ptr<ShieldWindowSystem> GnomeDesktopBackend::shieldWindowSystem() {
  return nullptr;
}

std::shared_ptr<ShieldPresenting> GnomeDesktopBackend::makeShield() {
  return std::make_shared<GnomeShieldController>(*bridge_);
}

std::vector<RunningRegularApplication> GnomeDesktopBackend::runningForCatalog() {
  std::vector<RunningRegularApplication> running;
  for (const auto& target : workspace_->runningRegularTargets()) {
    running.push_back({target.bundleIdentifier, std::nullopt});
  }
  return running;
}

// The extension outlives Quellmar and keeps locking when it goes; an authenticated quit must end
// protection as it does where the process's end ends it. Without its answer Quellmar quits
// anyway: the extension then stays closed, the safe side.
Task<bool> GnomeDesktopBackend::standDownForQuit() {
  co_return co_await bridge_->standDown(gnomebridge::kStandDownDeadlineMs);
}

}  // namespace quellmar
