// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/InstalledAppDiscovery.h"

#include <gio/gdesktopappinfo.h>
#include <glib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <unordered_map>

#include "catalog/LocalizedText.h"
#include "model/SupportedApplication.h"
#include "model/SupportedApplicationRoles.h"
#include "services/EssentialApplications.h"

namespace quellmar {
namespace {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
struct GKeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using DesktopAppInfoPtr = std::unique_ptr<GDesktopAppInfo, GObjectUnref>;
using GCharPtr = std::unique_ptr<gchar, GFree>;
using KeyFilePtr = std::unique_ptr<GKeyFile, GKeyFileFree>;

constexpr const char* kDesktopSuffix = ".desktop";

std::optional<std::string_view> viewOf(const std::optional<std::string>& value) {
  if (!value) {
    return std::nullopt;
  }
  return std::string_view(*value);
}

bool isBlank(const char* text) {
  return text == nullptr || QString::fromUtf8(text).trimmed().isEmpty();
}

// Entry files below a folder, as paths relative to it, sorted so that two files that map to the
// same ID ("a/b.desktop" and "a-b.desktop") are always decided the same way. Hidden files and
// folders are skipped; unreadable or missing folders give nothing, without complaint.
std::vector<std::string> entriesBelow(const QString& root) {
  namespace fs = std::filesystem;
  std::vector<std::string> found;
  const fs::path base(QFile::encodeName(root).toStdString());
  std::error_code error;
  fs::recursive_directory_iterator it(base, fs::directory_options::skip_permission_denied, error);
  for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with('.')) {
      it.disable_recursion_pending();
      continue;
    }
    std::error_code typeError;
    if (!name.ends_with(kDesktopSuffix) || !it->is_regular_file(typeError)) {
      continue;
    }
    found.push_back(it->path().lexically_relative(base).string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::optional<QString> findBelow(const QString& folder, const QString& rest) {
  if (rest.isEmpty() || rest.startsWith('.')) {
    return std::nullopt;
  }
  const QFileInfo direct(folder + '/' + rest);
  if (direct.isFile()) {
    return standardizedPath(direct.filePath());
  }
  for (qsizetype dash = rest.indexOf('-'); dash > 0; dash = rest.indexOf('-', dash + 1)) {
    const QFileInfo subfolder(folder + '/' + rest.left(dash));
    // The scan does not follow linked folders, so neither does the lookup.
    if (subfolder.isDir() && !subfolder.isSymLink()) {
      if (auto found = findBelow(subfolder.filePath(), rest.mid(dash + 1))) {
        return found;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<QString> applicationSearchRoots() {
  std::vector<QString> roots;
  QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
  if (dataHome.isEmpty() || QDir::isRelativePath(dataHome)) {
    dataHome = QDir::homePath() + QStringLiteral("/.local/share");
  }
  roots.push_back(QDir::cleanPath(dataHome + QStringLiteral("/applications")));

  QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
  if (dataDirs.isEmpty()) {
    dataDirs = QStringLiteral("/usr/local/share:/usr/share");
  }
  for (const QString& dir : dataDirs.split(':', Qt::SkipEmptyParts)) {
    if (QDir::isAbsolutePath(dir)) {
      roots.push_back(QDir::cleanPath(dir + QStringLiteral("/applications")));
    }
  }
  return roots;
}

QString standardizedPath(const QString& path) {
  return QDir::cleanPath(QDir::isAbsolutePath(path) ? path
                                                    : QDir::current().absoluteFilePath(path));
}

std::string desktopFileId(const QString& path, const std::vector<QString>& applicationFolders) {
  for (const QString& folder : applicationFolders) {
    const QString prefix = folder.endsWith('/') ? folder : folder + '/';
    if (path.startsWith(prefix) && path.size() > prefix.size()) {
      QString relative = path.mid(prefix.size());
      relative.replace('/', '-');
      return QFile::encodeName(relative).toStdString();
    }
  }
  return QFile::encodeName(QFileInfo(path).fileName()).toStdString();
}

std::optional<QString> findDesktopFile(const std::string& identifier,
                                       const std::vector<QString>& applicationFolders) {
  const QString name = QFile::decodeName(QByteArray::fromStdString(identifier));
  if (!name.endsWith(QLatin1String(kDesktopSuffix)) || name.contains('/')) {
    return std::nullopt;
  }
  for (const QString& folder : applicationFolders) {
    if (auto found = findBelow(folder, name)) {
      return found;
    }
  }
  return std::nullopt;
}

std::optional<InstalledApp> readApp(const QString& path, const std::string& identifier,
                                    const DesktopEntryContext& context) {
  if (!path.endsWith(QLatin1String(kDesktopSuffix))) {
    return std::nullopt;
  }
  if (!isSupportedBundleIdentifier(identifier, viewOf(context.ownBundleIdentifier))) {
    return std::nullopt;
  }
  // GIO refuses files it cannot parse, a Type other than Application, a TryExec program that is
  // not installed and an Exec line it could not run.
  DesktopAppInfoPtr info(g_desktop_app_info_new_from_filename(QFile::encodeName(path).constData()));
  if (!info) {
    return std::nullopt;
  }
  if (g_desktop_app_info_get_is_hidden(info.get())) {
    return std::nullopt;
  }
  // Quellmar, polkit agents, the desktop's shell and the tools an owner needs to recover are
  // never offered, by their ID or by their entry's categories.
  if (essentialRoleOf(identifier, desktopEntryCategories(info.get()))) {
    return std::nullopt;
  }
  // NoDisplay marks helpers and tray-only programs; one is offered only while it runs as a
  // regular application that could be locked.
  if (g_desktop_app_info_get_nodisplay(info.get()) &&
      !context.runningIdentifiers.contains(identifier)) {
    return std::nullopt;
  }
  // The translation for the user's languages, falling back to the untranslated Name.
  GCharPtr name(g_desktop_app_info_get_locale_string(info.get(), "Name"));
  std::string displayName;
  if (!isBlank(name.get())) {
    displayName = name.get();
  } else {
    displayName = QFileInfo(path).completeBaseName().toStdString();
  }
  return InstalledApp{identifier, std::move(displayName), QUrl::fromLocalFile(path)};
}

std::optional<InstalledApp> readApp(const QUrl& url, const DesktopEntryContext& context) {
  if (!url.isLocalFile()) {
    return std::nullopt;
  }
  const QString path = standardizedPath(url.toLocalFile());
  return readApp(path, desktopFileId(path, context.applicationFolders), context);
}

std::optional<QUrl> validatedLocation(const std::optional<QUrl>& url,
                                      const std::string& bundleIdentifier,
                                      const std::vector<QString>& applicationFolders) {
  if (!url || !url->isLocalFile()) {
    return std::nullopt;
  }
  const QString path = standardizedPath(url->toLocalFile());
  if (!path.endsWith(QLatin1String(kDesktopSuffix)) ||
      desktopFileId(path, applicationFolders) != bundleIdentifier) {
    return std::nullopt;
  }
  KeyFilePtr file(g_key_file_new());
  if (!g_key_file_load_from_file(file.get(), QFile::encodeName(path).constData(), G_KEY_FILE_NONE,
                                 nullptr)) {
    return std::nullopt;
  }
  GCharPtr type(g_key_file_get_string(file.get(), G_KEY_FILE_DESKTOP_GROUP,
                                      G_KEY_FILE_DESKTOP_KEY_TYPE, nullptr));
  if (!type || std::string_view(type.get()) != G_KEY_FILE_DESKTOP_TYPE_APPLICATION) {
    return std::nullopt;
  }
  // Hidden=true is how a desktop entry says it has been deleted.
  if (g_key_file_get_boolean(file.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_HIDDEN,
                             nullptr)) {
    return std::nullopt;
  }
  return QUrl::fromLocalFile(path);
}

std::vector<InstalledApp> discoverApps(const std::vector<QString>& roots,
                                       const DesktopEntryContext& context,
                                       const std::vector<QUrl>& extraLocations) {
  std::unordered_map<std::string, InstalledApp> found;
  auto keepFirst = [&found](std::optional<InstalledApp> app) {
    if (app) {
      found.try_emplace(app->bundleIdentifier, std::move(*app));
    }
  };
  // Within the search roots an ID belongs to its first file even when that file is refused: a
  // user's Hidden=true copy deletes the system's entry rather than uncovering it.
  std::unordered_set<std::string> claimed;
  for (const QString& root : roots) {
    if (root.endsWith(QLatin1String(kDesktopSuffix))) {
      keepFirst(readApp(QUrl::fromLocalFile(root), context));
      continue;
    }
    const QString base = standardizedPath(root);
    for (const std::string& relative : entriesBelow(base)) {
      std::string identifier = relative;
      std::replace(identifier.begin(), identifier.end(), '/', '-');
      if (!claimed.insert(identifier).second || found.contains(identifier)) {
        continue;
      }
      keepFirst(readApp(base + '/' + QFile::decodeName(QByteArray::fromStdString(relative)),
                        identifier, context));
    }
  }
  for (const QUrl& location : extraLocations) {
    keepFirst(readApp(location, context));
  }

  std::vector<InstalledApp> apps;
  apps.reserve(found.size());
  for (auto& [identifier, app] : found) {
    apps.push_back(std::move(app));
  }
  sortApps(apps);
  return apps;
}

void sortApps(std::vector<InstalledApp>& apps) {
  std::sort(apps.begin(), apps.end(), [](const InstalledApp& a, const InstalledApp& b) {
    if (int order = localizedStandardCompare(a.displayName, b.displayName)) {
      return order < 0;
    }
    return a.bundleIdentifier < b.bundleIdentifier;
  });
}

}  // namespace quellmar
