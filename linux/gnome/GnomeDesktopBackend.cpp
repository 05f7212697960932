// SPDX-License-Identifier: GPL-3.0-or-later
#include "gnome/GnomeDesktopBackend.h"

#include <gio/gdesktopappinfo.h>
#include <unistd.h>

#include <algorithm>

#include "bridge/ShellApplicationController.h"
#include "bridge/ShellBridge.h"
#include "bridge/ShellWorkspace.h"
#include "gnome/GnomeBridgeProtocol.h"
#include "gnome/GnomeExtensionId.h"
#include "gnome/GnomeExtensionKeeper.h"
#include "gnome/GnomeShellExtensions.h"
#include "gnome/GnomeShieldController.h"
#include "process/DesktopEntryIndex.h"
#include "process/ProcessInfo.h"
#include "services/DisplayShieldController.h"
#include "services/shield/ShieldWindowSystem.h"
#include "text/Translation.h"

namespace quellmar {
namespace {

// The window monitor on GNOME: the extension reports every minimize with whether it made it.
// Its status is the extension's, while it has said hello but not yet taken Quellmar's list
// (before that, and once it stops, the whole session says that protection is unavailable).
class GnomeWindowMonitor final : public RuntimeWindowMonitoring {
 public:
  // The monitor keeps references to the backend's workspace and keeper, so it must not outlive the
  // backend.
  GnomeWindowMonitor(ShellWorkspace& workspace, gnome::GnomeExtensionKeeper& keeper,
                     DesktopBackend::MinimizeAction onMinimize)
      : keeper_(keeper), onMinimize_(std::move(onMinimize)) {
    connection_ = workspace.windowMinimized.connect([this](const AppLockTarget& target) {
      // Only minimizes of targets in the latest watch() list reach onMinimize_; minimizes of other
      // apps are ignored.
      if (std::find(watched_.begin(), watched_.end(), target) != watched_.end()) {
        onMinimize_(target);
      }
    });
    // Any keeper change is passed on, because enforcementProblem() below reads the keeper's state.
    following_ = keeper_.changed.connect([this] { enforcementChanged.emit(); });
  }
  // Replaces the whole list instead of adding to it; after stopAll, no minimize calls anything.
  void watch(const std::vector<AppLockTarget>& targets) override { watched_ = targets; }
  void stopAll() override { watched_.clear(); }
  std::optional<std::string> enforcementProblem() const override {
    // Only the awaitingList state is a problem here; the other stopped states are reported for the
    // whole session by protectionUnavailable().
    if (keeper_.enforcement() == gnome::Enforcement::awaitingList) {
      return tx("Protection is starting: waiting for Quellmar’s GNOME Shell extension");
    }
    return std::nullopt;
  }

 private:
  gnome::GnomeExtensionKeeper& keeper_;
  DesktopBackend::MinimizeAction onMinimize_;
  std::vector<AppLockTarget> watched_;
  Connection connection_;
  Connection following_;
};

// The name a desktop entry shows, or its ID where there is no such entry.
std::string desktopEntryName(const std::string& id) {
  // The fallback drops the 8-character ".desktop" suffix, so "org.gnome.Calculator.desktop"
  // becomes "org.gnome.Calculator"; a non-empty display name from the installed entry replaces it,
  // and the unref releases the reference g_desktop_app_info_new returned.
  std::string name = id.ends_with(".desktop") ? id.substr(0, id.size() - 8) : id;
  if (GDesktopAppInfo* info = g_desktop_app_info_new(id.c_str())) {
    if (const char* shown = g_app_info_get_display_name(G_APP_INFO(info)); shown && *shown) {
      name = shown;
    }
    g_object_unref(info);
  }
  return name;
}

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

std::string gnomeExtensionSwitchedOffNotice() {
  return tx(
      "Quellmar’s GNOME Shell extension was switched off, so protection is not working. Quellmar "
      "is turning it back on and covers the screen until it runs again.");
}

// The lambdas run only when the backend calls them; the UUID is captured by value so the lambda
// stays usable after forUser returns.
GnomeDesktopBackend::Options GnomeDesktopBackend::Options::forUser() {
  const QString uuid = QString::fromLatin1(gnome::kExtensionUuid);
  return {[] { return gnome::EnabledExtensionsSetting::userSetting(); },
          [uuid] { return gnome::GnomeShellExtensions::installedInExtensionFolders(uuid); },
          [] { return std::make_shared<DisplayShieldController>(); }};
}

std::unique_ptr<GnomeDesktopBackend> GnomeDesktopBackend::create(DesktopSession session,
                                                                 TaskLoop& loop,
                                                                 QDBusConnection sessionBus,
                                                                 std::string& error,
                                                                 Options options) {
  // Plain new is used because the constructor is private; if publishing fails, the half-built
  // backend is destroyed here and only the error is returned.
  std::unique_ptr<GnomeDesktopBackend> backend(
      new GnomeDesktopBackend(std::move(session), loop, sessionBus, std::move(options)));
  if (!backend->bridge_->publish()) {
    error = "could not offer the GNOME Shell bridge on the session bus.";
    return nullptr;
  }
  return backend;
}

GnomeDesktopBackend::GnomeDesktopBackend(DesktopSession session, TaskLoop& loop,
                                         QDBusConnection sessionBus, Options options)
    : session_(std::move(session)),
      entries_(std::make_shared<DesktopEntryIndex>(DesktopEntryIndex::load())) {
  auto timing = ShellBridge::defaultTiming();
  // The default timing is kept except for the longer GNOME command deadline.
  timing.commandDeadlineMs = gnomebridge::kCommandDeadlineMs;
  bridge_ = std::make_unique<ShellBridge>(gnomeEndpoint(), sessionBus, loop, timing);
  // The lambda holds its own reference to the entry index, so identifying windows does not depend
  // on the backend's member.
  auto entries = entries_;
  auto identify = [entries](const BridgeWindow& window) {
    return entries->entryForShellWindow(window.desktopFile, window.processIdentifier);
  };
  workspace_ = std::make_unique<ShellWorkspace>(*bridge_, loop,
                                                static_cast<std::int32_t>(::getpid()), identify);
  // The build order matters: bridge, then the workspace on it, then the controller on both. The
  // keeper comes last because its constructor already judges and calls isProtecting(), which reads
  // workspace_.
  applications_ = std::make_shared<ShellApplicationController>(*bridge_, *workspace_);
  extensions_ = std::make_unique<gnome::GnomeShellExtensions>(
      sessionBus, QString::fromLatin1(gnome::kExtensionUuid), std::move(options.installedOnDisk),
      options.setting ? options.setting() : gnome::EnabledExtensionsSetting{});
  gnome::GnomeExtensionKeeper::Hooks hooks;
  hooks.isProtecting = [this] { return isProtecting(); };
  hooks.makeCover = std::move(options.makeCover);
  hooks.coverAppName = [this] { return coverAppName(); };
  // The one way to the apps while nothing can hide them: the owner turns protection off.
  hooks.askToTurnOff = [this] { menuRowRequested.emit("turnOff"); };
  keeper_ = std::make_unique<gnome::GnomeExtensionKeeper>(*bridge_, *extensions_, std::move(hooks));
  // notice_ can be set only once keeper_ exists, because protectionUnavailable() reads it; this
  // starting value lets the first change be compared.
  notice_ = protectionUnavailable();
  connections_.push_back(keeper_->changed.connect([this] {
    // protectionChanged fires only when the notice text changes. For example, notRunning turning
    // into noShell gives the same missing notice and emits nothing, as does enforcing turning into
    // awaitingList.
    if (auto now = protectionUnavailable(); now != notice_) {
      notice_ = std::move(now);
      protectionChanged.emit();
    }
  }));
  connections_.push_back(
      workspace_->lockedApplicationsChanged.connect([this] { keeper_->protectionChanged(); }));
  connections_.push_back(bridge_->requested.connect([this](const BridgeReport& report) {
    // Only menu reports become menu rows; other report kinds are ignored here.
    if (report.kind == BridgeReport::Kind::menu) {
      menuRowRequested.emit(report.name);
    }
  }));
}

// The signal connections are cut first, so no callback reaches a lambda holding `this`. Then the
// keeper goes, whose hooks call back into this backend and whose destructor dismisses any cover,
// while the bridge, extensions and workspace it uses still exist.
GnomeDesktopBackend::~GnomeDesktopBackend() {
  connections_.clear();
  keeper_.reset();
}

std::optional<std::string> GnomeDesktopBackend::protectionUnavailable() const {
  // enforcing and awaitingList give no notice, switchedOff gives the switched-off notice, and
  // noShell and notRunning fall through to the missing-extension notice.
  switch (keeper_->enforcement()) {
    case gnome::Enforcement::enforcing:
    case gnome::Enforcement::awaitingList:
      return std::nullopt;
    case gnome::Enforcement::switchedOff:
      return gnomeExtensionSwitchedOffNotice();
    case gnome::Enforcement::noShell:
    case gnome::Enforcement::notRunning:
      break;
  }
  return gnomeExtensionMissingNotice();
}

bool GnomeDesktopBackend::isProtecting() const {
  const auto& locked = workspace_->lockedApplications();
  // True only when a locked list exists and it names at least one app.
  return locked && !locked->bundleIdentifiers.empty();
}

std::string GnomeDesktopBackend::coverAppName() const {
  const auto& locked = workspace_->lockedApplications();
  if (!locked || locked->bundleIdentifiers.empty()) {
    return {};
  }
  // A running locked app is named first. Otherwise the smallest identifier is used so the name
  // does not depend on the container's order; for example, with locked {"b.desktop", "a.desktop"}
  // and neither running, "a.desktop" is shown.
  const auto running = workspace_->runningTargets(locked->bundleIdentifiers);
  if (!running.empty()) {
    return desktopEntryName(running.front().bundleIdentifier);
  }
  return desktopEntryName(
      *std::min_element(locked->bundleIdentifiers.begin(), locked->bundleIdentifiers.end()));
}

std::shared_ptr<ProtectedApplicationControlling> GnomeDesktopBackend::applications() {
  return applications_;
}

RuntimeWorkspace& GnomeDesktopBackend::workspace() {
  return *workspace_;
}

std::unique_ptr<RuntimeWindowMonitoring> GnomeDesktopBackend::makeWindowMonitor(
    MinimizeAction onMinimize) {
  return std::make_unique<GnomeWindowMonitor>(*workspace_, *keeper_, std::move(onMinimize));
}

// Quellmar's own shield windows are not used on GNOME: the extension draws the shield.
std::shared_ptr<ShieldWindowSystem> GnomeDesktopBackend::shieldWindowSystem() {
  return nullptr;
}

std::shared_ptr<ShieldPresenting> GnomeDesktopBackend::makeShield() {
  // Each call builds a new controller over the same bridge.
  return std::make_shared<GnomeShieldController>(*bridge_);
}

std::vector<RunningRegularApplication> GnomeDesktopBackend::runningForCatalog() {
  std::vector<RunningRegularApplication> running;
  for (const auto& target : workspace_->runningRegularTargets()) {
    // Each running regular target becomes one row carrying only its identifier.
    running.push_back({target.bundleIdentifier, std::nullopt});
  }
  return running;
}

// The extension outlives Quellmar and keeps locking when it goes; an authenticated quit must end
// protection as it does where the process's end ends it. Without its answer Quellmar quits
// anyway: the extension then stays closed, the safe side.
Task<bool> GnomeDesktopBackend::standDownForQuit() {
  // Resolves to the bridge's answer, waiting at most kStandDownDeadlineMs (400 ms).
  co_return co_await bridge_->standDown(gnomebridge::kStandDownDeadlineMs);
}

}  // namespace quellmar
