// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/InstalledAppCatalog.h"

#include <gio/gdesktopappinfo.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <memory>
#include <utility>

#include "x11/StartupNotification.h"

namespace quellmar {
namespace {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using DesktopAppInfoPtr = std::unique_ptr<GDesktopAppInfo, GObjectUnref>;

DesktopAppInfoPtr loadEntry(const QUrl& location) {
  if (!location.isLocalFile()) {
    return nullptr;
  }
  return DesktopAppInfoPtr(
      g_desktop_app_info_new_from_filename(QFile::encodeName(location.toLocalFile()).constData()));
}

QIcon iconFrom(GIcon* icon) {
  if (G_IS_THEMED_ICON(icon)) {
    // Names run from the most specific to the most generic.
    for (const gchar* const* name = g_themed_icon_get_names(G_THEMED_ICON(icon)); name && *name;
         ++name) {
      QIcon themed = QIcon::fromTheme(QString::fromUtf8(*name));
      if (!themed.isNull()) {
        return themed;
      }
    }
  } else if (G_IS_FILE_ICON(icon)) {
    GFile* file = g_file_icon_get_file(G_FILE_ICON(icon));
    std::unique_ptr<char, decltype(&g_free)> path(g_file_get_path(file), &g_free);
    if (path && QFileInfo(QFile::decodeName(path.get())).isFile()) {
      return QIcon(QFile::decodeName(path.get()));
    }
  }
  return {};
}

}  // namespace

InstalledAppCatalog::InstalledAppCatalog(RunningApplications runningRegularApplications,
                                         std::optional<std::string> ownBundleIdentifier,
                                         QObject* parent)
    : QObject(parent),
      runningRegularApplications_(std::move(runningRegularApplications)),
      ownBundleIdentifier_(std::move(ownBundleIdentifier)) {
  scanPool_.setMaxThreadCount(1);
  scanPool_.setThreadPriority(QThread::LowPriority);
  watcher_ = new QFileSystemWatcher(this);
  settle_ = new QTimer(this);
  settle_->setSingleShot(true);
  settle_->setInterval(kSettleMs);
  connect(watcher_, &QFileSystemWatcher::directoryChanged, settle_, qOverload<>(&QTimer::start));
  connect(settle_, &QTimer::timeout, this, &InstalledAppCatalog::foldersChanged);
  watchFolders();
}

void InstalledAppCatalog::watchFolders() {
  QStringList folders;
  for (const QString& applications : applicationSearchRoots()) {
    folders << applications;
    // The data folder above it: where a user's own applications folder appears later, and its
    // icon folders, where an app's icons land (and the theme's cache is rewritten).
    const QString data = QFileInfo(applications).path();
    folders << data << data + QStringLiteral("/icons/hicolor") << data + QStringLiteral("/pixmaps");
  }
  QStringList missing;
  for (const QString& folder : folders) {
    if (QFileInfo(folder).isDir() && !watcher_->directories().contains(folder)) {
      missing << folder;
    }
  }
  if (!missing.isEmpty()) {
    watcher_->addPaths(missing);
  }
}

void InstalledAppCatalog::foldersChanged() {
  // Qt keeps what it looked up in the icon theme, even "not found"; setting the search paths
  // again drops that, so an icon installed with the app is found now.
  QIcon::setThemeSearchPaths(QIcon::themeSearchPaths());
  icons_.clear();
  watchFolders();
  if (isLoading_) {
    rescanPending_ = true;
  } else {
    refresh();
  }
}

InstalledAppCatalog::~InstalledAppCatalog() {
  scanPool_.waitForDone();
}

std::vector<RunningRegularApplication> InstalledAppCatalog::runningApplications() const {
  return runningRegularApplications_ ? runningRegularApplications_()
                                     : std::vector<RunningRegularApplication>{};
}

std::unordered_set<std::string> InstalledAppCatalog::runningIdentifiers() const {
  std::unordered_set<std::string> identifiers;
  for (const auto& app : runningApplications()) {
    if (app.bundleIdentifier) {
      identifiers.insert(*app.bundleIdentifier);
    }
  }
  return identifiers;
}

DesktopEntryContext InstalledAppCatalog::contextFor(std::unordered_set<std::string> running) const {
  return DesktopEntryContext{applicationSearchRoots(), ownBundleIdentifier_, std::move(running)};
}

void InstalledAppCatalog::setLoading(bool loading) {
  isLoading_ = loading;
  Q_EMIT isLoadingChanged();
}

void InstalledAppCatalog::refresh() {
  if (isLoading_) {
    return;
  }
  setLoading(true);

  std::vector<QUrl> extraLocations;
  std::unordered_set<std::string> running;
  for (auto& app : runningApplications()) {
    if (app.location) {
      extraLocations.push_back(std::move(*app.location));
    }
    if (app.bundleIdentifier) {
      running.insert(std::move(*app.bundleIdentifier));
    }
  }
  DesktopEntryContext context = contextFor(std::move(running));
  std::vector<QString> roots = context.applicationFolders;

  // The worker owns copies of everything it reads. The pool outlives every worker (the destructor
  // waits), so posting to this object is safe; a result posted while it is being destroyed is
  // discarded with it.
  scanPool_.start([this, roots = std::move(roots), context = std::move(context),
                   extraLocations = std::move(extraLocations)] {
    std::vector<InstalledApp> list = discoverApps(roots, context, extraLocations);
    QMetaObject::invokeMethod(
        this, [this, list = std::move(list)]() mutable { finishScan(std::move(list)); },
        Qt::QueuedConnection);
  });
}

void InstalledAppCatalog::finishScan(std::vector<InstalledApp> list) {
  // Running apps may have come or gone during the scan.
  publishApps(std::move(list), runningIdentifiers());
  icons_.clear();
  setLoading(false);
  // The folders changed again during the scan: what it read may be out of date.
  if (std::exchange(rescanPending_, false)) {
    refresh();
  }
}

void InstalledAppCatalog::publishApps(std::vector<InstalledApp> list,
                                      std::unordered_set<std::string> running) {
  const DesktopEntryContext context = contextFor(std::move(running));
  std::map<std::string, InstalledApp> byIdentifier;
  for (auto& app : list) {
    byIdentifier.try_emplace(app.bundleIdentifier, std::move(app));
  }
  // A copy the user picked wins over a discovered one for as long as it is valid.
  for (const auto& [identifier, location] : chosenApps_) {
    auto valid = validatedLocation(location, identifier, context.applicationFolders);
    if (!valid) {
      continue;
    }
    auto app = readApp(*valid, context);
    if (app && app->bundleIdentifier == identifier) {
      byIdentifier.insert_or_assign(identifier, std::move(*app));
    }
  }
  std::vector<InstalledApp> published;
  published.reserve(byIdentifier.size());
  for (auto& [identifier, app] : byIdentifier) {
    published.push_back(std::move(app));
  }
  sortApps(published);
  apps_ = std::move(published);
  Q_EMIT appsChanged();
}

std::vector<InstalledApp> InstalledAppCatalog::addChosenApps(const std::vector<QUrl>& urls) {
  std::unordered_set<std::string> running = runningIdentifiers();
  std::vector<InstalledApp> accepted = discoverApps({}, contextFor(running), urls);
  for (const auto& app : accepted) {
    chosenApps_.insert_or_assign(app.bundleIdentifier, app.url);
    icons_.erase(app.bundleIdentifier);
  }
  publishApps(apps_, std::move(running));
  return accepted;
}

std::optional<QUrl> InstalledAppCatalog::resolveLocation(
    const std::string& bundleIdentifier, const std::optional<QUrl>& selectedLocation) const {
  const std::vector<QString> folders = applicationSearchRoots();
  if (selectedLocation) {
    return validatedLocation(selectedLocation, bundleIdentifier, folders);
  }
  for (const auto& app : apps_) {
    if (app.bundleIdentifier == bundleIdentifier) {
      if (auto valid = validatedLocation(app.url, bundleIdentifier, folders)) {
        return valid;
      }
      break;
    }
  }
  auto installed = findDesktopFile(bundleIdentifier, folders);
  if (!installed) {
    return std::nullopt;
  }
  return validatedLocation(QUrl::fromLocalFile(*installed), bundleIdentifier, folders);
}

std::optional<QIcon> InstalledAppCatalog::icon(const std::string& bundleIdentifier) {
  if (auto cached = icons_.find(bundleIdentifier); cached != icons_.end()) {
    return cached->second;
  }
  auto location = resolveLocation(bundleIdentifier, std::nullopt);
  if (!location) {
    return std::nullopt;
  }
  DesktopAppInfoPtr info = loadEntry(*location);
  QIcon image;
  if (GIcon* entryIcon = info ? g_app_info_get_icon(G_APP_INFO(info.get())) : nullptr) {
    image = iconFrom(entryIcon);
  }
  if (image.isNull()) {
    // What a file manager shows for a program without an icon of its own.
    image = QIcon::fromTheme(QStringLiteral("application-x-executable"));
  }
  if (image.isNull()) {
    return std::nullopt;
  }
  icons_.emplace(bundleIdentifier, image);
  return image;
}

bool InstalledAppCatalog::launch(const QUrl& location) {
  DesktopAppInfoPtr info = loadEntry(location);
  if (!info) {
    return false;
  }
  GAppInfo* app = G_APP_INFO(info.get());
  // The owner asked for this app, so the window manager is told it was asked for now, and lets
  // the new window take the focus instead of keeping it behind Quellmar's window.
  StartupNotification::Launch feedback;
  feedback.name = g_app_info_get_display_name(app) ? g_app_info_get_display_name(app) : "";
  feedback.binary = g_app_info_get_executable(app) ? g_app_info_get_executable(app) : "";
  if (const char* wmClass = g_desktop_app_info_get_startup_wm_class(info.get())) {
    feedback.wmClass = wmClass;
  }
  if (GIcon* icon = g_app_info_get_icon(app); icon && G_IS_THEMED_ICON(icon)) {
    const gchar* const* names = g_themed_icon_get_names(G_THEMED_ICON(icon));
    feedback.icon = names && names[0] ? names[0] : "";
  }
  const std::optional<std::string> startupId = StartupNotification::begin(feedback);
  std::unique_ptr<GAppLaunchContext, GObjectUnref> context(g_app_launch_context_new());
  if (startupId) {
    // Set for every entry, not only those that declare StartupNotify: a toolkit that knows the
    // variable passes the time on, and one that does not ignores it.
    g_app_launch_context_setenv(context.get(), "DESKTOP_STARTUP_ID", startupId->c_str());
  }
  GError* rawError = nullptr;
  const bool launched = g_app_info_launch(app, nullptr, context.get(), &rawError);
  std::unique_ptr<GError, GErrorFree> error(rawError);
  if (startupId) {
    // Many programs never say they are up; the launch feedback ends after a while regardless.
    if (launched && !error && QCoreApplication::instance()) {
      QTimer::singleShot(kStartupFeedbackMs, QCoreApplication::instance(),
                         [id = *startupId] { StartupNotification::complete(id); });
    } else {
      StartupNotification::complete(*startupId);
    }
  }
  return launched && !error;
}

}  // namespace quellmar
