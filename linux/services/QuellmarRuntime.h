// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QUrl>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "coordinator/AppLockCoordinator.h"
#include "notifications/LockedNotificationGuard.h"
#include "services/QuellmarRuntimeWorkspace.h"
#include "settings/ProtectionStore.h"
#include "tasks/TaskLoop.h"
#include "text/QtTranslation.h"
#include "util/Signal.h"

namespace quellmar {

class InstalledAppCatalog;
class SystemEventMonitor;

// The one object that assembles the running program: it loads the settings, creates the
// coordinator with its services, the installed-app catalog and the window monitor, and turns the
// desktop's application, session, screen-lock and display events into calls on the coordinator.
// One per process, on the main thread, for the life of the process. Create it with create():
// every observer and task holds it weakly.
class QuellmarRuntime final : public std::enable_shared_from_this<QuellmarRuntime> {
 public:
  // The published texts are these, through qtx().
  static constexpr const char* kConfigurationErrorText = txNoop(
      "Saved protection settings could not be loaded. Protection has not started. Your "
      "settings file is unchanged.");
  static constexpr const char* kNotInstalledText =
      txNoop("This app is no longer installed. Reinstall it or remove it from Protected Apps.");
  static constexpr const char* kOpenFailedText =
      txNoop("The system could not open this app. Try opening it from your app menu.");
  static constexpr const char* kUnavailableStatusText =
      txNoop("Protection is unavailable in this session");

  using MinimizeAction = std::function<void(const AppLockTarget&)>;

  // How long after the owner asked Quellmar to open an app a new process of it still counts as
  // the app the owner is waiting for. Generous: a large app can take this long to show a window.
  static constexpr double kOpenRequestSeconds = 30.0;

  // The pieces the runtime is built from, made in the order the runtime asks for them.
  struct Services {
    TaskLoop* loop = nullptr;
    // The coordinator's clock; the loop's clock when unset (both count across suspend).
    std::function<double()> uptime;
    // Where the settings live; the store's default location when unset.
    std::optional<std::filesystem::path> settingsFile;
    std::function<std::unique_ptr<InstalledAppCatalog>()> makeCatalog;
    std::function<std::shared_ptr<SystemAuthenticating>()> makeAuthenticator;
    std::function<std::shared_ptr<ProtectedApplicationControlling>()> makeApplications;
    std::function<std::shared_ptr<ShieldPresenting>()> makeShield;
    std::function<std::unique_ptr<RuntimeWindowMonitoring>(MinimizeAction)> makeWindowMonitor;
    // Observed when set; must outlive the runtime.
    RuntimeWorkspace* workspace = nullptr;
    SystemEventMonitor* systemEvents = nullptr;
    // Starts the desktop entry at a location; the catalog's launcher when unset.
    std::function<bool(const QUrl&)> launch;
    // This process, to tell Quellmar's own windows from other applications'.
    std::int32_t ownProcessIdentifier = 0;
    // Keeps what locked apps write in notifications off the screen, where the desktop shell does
    // not do it itself; given how to tell the locked app of a process. None when unset.
    std::function<std::unique_ptr<LockedNotificationGuard>(
        LockedNotificationGuard::LockedAppOfProcess)>
        makeNotificationGuard;
    // Set in a session Quellmar cannot protect: the notice the main window shows.
    std::optional<std::string> protectionUnavailable;
  };

  static std::shared_ptr<QuellmarRuntime> create(Services services);
  ~QuellmarRuntime();
  QuellmarRuntime(const QuellmarRuntime&) = delete;
  QuellmarRuntime& operator=(const QuellmarRuntime&) = delete;

  AppLockCoordinator& coordinator() const { return *coordinator_; }
  const std::shared_ptr<AppLockCoordinator>& sharedCoordinator() const { return coordinator_; }
  InstalledAppCatalog& catalog() const { return *catalog_; }
  RuntimeWindowMonitoring& windowMonitor() const { return *windowMonitor_; }
  const ProtectionStore* store() const { return store_.get(); }
  TaskLoop& loop() const { return *services_.loop; }

  // ---- Published (each assignment emits `changed`) ----
  const std::optional<std::string>& configurationError() const { return configurationError_; }
  const std::optional<std::string>& operationError() const { return operationError_; }
  bool settingsRequested() const { return settingsRequested_; }
  Signal<> changed;

  // Why this session cannot be protected right now, or none.
  const std::optional<std::string>& protectionUnavailable() const {
    return services_.protectionUnavailable;
  }
  // The desktop's part of Quellmar came or went (a shell extension): emits `changed`.
  void setProtectionUnavailable(std::optional<std::string> notice);
  // The status line for the tray and the session bus: the coordinator's, except in a session
  // that cannot be protected or while the window monitor enforces nothing, which never claim
  // protection. `changed` is emitted when the monitor's side of it changes.
  std::string statusLine() const;

  // For the interface: the "Couldn’t open app" alert clears the error; Settings… sets the flag
  // and the main window consumes it.
  void clearOperationError();
  void setSettingsRequested(bool requested);

  // Opens a protected app; failures only show through operationError.
  void openApp(const std::string& bundleIdentifier);
  // The protection switch: does nothing while the settings failed to load.
  void setProtection(bool on);

  void reportFrontmostApplication();
  void reconcileRunningApps();
  void refreshWindowMonitor(const std::optional<ProtectionConfiguration>& configuration = {},
                            std::optional<bool> stricter = {});

  // Whether a stored app may be locked on this desktop: the core's rule, and no essential role
  // by the categories of its installed entry.
  static bool isProtectable(const std::string& bundleIdentifier);

 private:
  explicit QuellmarRuntime(Services services);
  // Hands the protected identifiers to the workspace, before anything asks it who runs.
  void tellWorkspaceWhatIsProtected();
  void construct();
  void observe();
  void subscribe();
  std::optional<AppLockTarget> frontmostLockTarget();
  // A process of the app the owner just asked to open that was not running before the request;
  // answers it once, then forgets the request.
  std::optional<AppLockTarget> takeRequestedOpen(
      const std::optional<AppLockTarget>& candidate = {});
  void setOperationError(std::optional<std::string> error);
  void publishLockedApplications();
  // The desktop-file ID of the locked app process `pid` belongs to, if any.
  std::optional<std::string> lockedAppOfProcess(std::int32_t pid);
  static Task<void> startupSweep(std::weak_ptr<QuellmarRuntime> weak);

  Services services_;
  std::shared_ptr<AppLockCoordinator> coordinator_;
  std::unique_ptr<InstalledAppCatalog> catalog_;
  std::unique_ptr<RuntimeWindowMonitoring> windowMonitor_;
  std::unique_ptr<LockedNotificationGuard> notificationGuard_;
  std::optional<Connection> configurationSubscription_;
  std::optional<Connection> lockedSubscription_;
  std::optional<Connection> enforcementSubscription_;
  std::optional<LockedApplications> lastLocked_;
  std::optional<std::string> configurationError_;
  std::optional<std::string> operationError_;
  bool settingsRequested_ = false;
  // The app the owner asked Quellmar to open, until a new process of it shows up or time runs out.
  struct OpenRequest {
    std::string bundleIdentifier;
    double until = 0;
    std::vector<std::int32_t> runningBefore;
  };
  std::optional<OpenRequest> openRequest_;
  std::shared_ptr<ProtectionStore> store_;
  std::vector<Connection> workspaceTokens_;
  std::vector<Connection> systemTokens_;
};

}  // namespace quellmar
