// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QObject>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "model/SupportedApplication.h"
#include "services/InstalledApp.h"
#include "services/InstalledAppDiscovery.h"

class QFileSystemWatcher;
class QTimer;

namespace quellmar {

// One application running as a regular (lockable) application, as the caller knows it.
struct RunningRegularApplication {
  std::optional<std::string> bundleIdentifier;  // its desktop-file ID, when known
  std::optional<QUrl> location;                 // its desktop entry, when known
};

// The applications the user may choose to protect, found in the XDG applications folders and
// among the running applications, plus the entries the user picked by hand. Lives on the main
// thread; only the scan runs on a worker thread, on copies of its inputs.
//
// The applications folders (and the icon folders beside them) are watched while it lives: an app
// installed or removed meanwhile is found again, icon included, without a restart.
class InstalledAppCatalog : public QObject {
  Q_OBJECT

 public:
  using RunningApplications = std::function<std::vector<RunningRegularApplication>()>;

  explicit InstalledAppCatalog(
      RunningApplications runningRegularApplications = {},
      std::optional<std::string> ownBundleIdentifier = std::string(kOwnBundleIdentifier),
      QObject* parent = nullptr);
  ~InstalledAppCatalog() override;

  // Sorted; at most one entry per identifier. Starts empty.
  const std::vector<InstalledApp>& apps() const { return apps_; }
  // True from the start of a scan until its result is published.
  bool isLoading() const { return isLoading_; }
  // The entries picked by hand, by identifier. In memory only.
  const std::map<std::string, QUrl>& chosenApps() const { return chosenApps_; }

  // Starts a scan unless one is running; the result arrives through apps() and isLoading().
  void refresh();

  // How long the folders must be quiet before a change is read: an installer writes the entry
  // and its icons one after another.
  static constexpr int kSettleMs = 400;

  // The app's icon from the icon theme, cached until the next scan is published. None, and
  // nothing cached, when the app cannot be located or has no icon.
  std::optional<QIcon> icon(const std::string& bundleIdentifier);

  // Where to open a protected app: only the selected location when there is one; otherwise the
  // listed entry, then the entry that owns the identifier in the applications folders.
  std::optional<QUrl> resolveLocation(const std::string& bundleIdentifier,
                                      const std::optional<QUrl>& selectedLocation) const;

  // Accepts entries picked in a file dialog; answers those accepted (one per identifier),
  // sorted. Publishes at once.
  std::vector<InstalledApp> addChosenApps(const std::vector<QUrl>& urls);

  // Starts the desktop entry at this location through GIO: its Exec line runs directly, without a
  // shell. False when the entry cannot be read or the program could not be started.
  static bool launch(const QUrl& location);
  // How long the launch feedback of an app started by launch() lasts at most.
  static constexpr int kStartupFeedbackMs = 15000;

 Q_SIGNALS:
  // Emitted on every assignment of the property, as views expect of published properties.
  void appsChanged();
  void isLoadingChanged();

 private:
  std::vector<RunningRegularApplication> runningApplications() const;
  std::unordered_set<std::string> runningIdentifiers() const;
  DesktopEntryContext contextFor(std::unordered_set<std::string> running) const;
  void publishApps(std::vector<InstalledApp> list, std::unordered_set<std::string> running);
  void finishScan(std::vector<InstalledApp> list);
  void setLoading(bool loading);
  // Watches every applications folder and icon folder that exists now.
  void watchFolders();
  // Something was installed or removed: icons are looked up afresh and the folders read again.
  void foldersChanged();

  RunningApplications runningRegularApplications_;
  std::optional<std::string> ownBundleIdentifier_;
  std::vector<InstalledApp> apps_;
  bool isLoading_ = false;
  std::map<std::string, QIcon> icons_;
  std::map<std::string, QUrl> chosenApps_;
  QFileSystemWatcher* watcher_ = nullptr;
  QTimer* settle_ = nullptr;
  bool rescanPending_ = false;
  // One worker at low priority; its destruction waits for a scan in flight, whose queued result
  // then dies with this object unpublished.
  QThreadPool scanPool_;
};

}  // namespace quellmar
