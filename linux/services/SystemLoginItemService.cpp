// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/SystemLoginItemService.h"

#include "services/XdgBaseFolders.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <glib.h>
#include <unistd.h>

#include <memory>
#include <utility>

namespace quellmar {

namespace {

const char* const kGroup = "Desktop Entry";

struct KeyFileDeleter {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};

using KeyFile = std::unique_ptr<GKeyFile, KeyFileDeleter>;

// The desktop entry at `path`; none when it cannot be read or has no [Desktop Entry] group.
KeyFile loadEntry(const QString& path) {
  KeyFile file(g_key_file_new());
  if (!g_key_file_load_from_file(file.get(), QFile::encodeName(path).constData(), G_KEY_FILE_NONE,
                                 nullptr) ||
      !g_key_file_has_group(file.get(), kGroup)) {
    return nullptr;
  }
  return file;
}

bool flag(GKeyFile* file, const char* key, bool fallback) {
  GError* error = nullptr;
  const bool value = g_key_file_get_boolean(file, kGroup, key, &error);
  if (error) {
    g_error_free(error);
    return fallback;
  }
  return value;
}

// Whether the desktop starts the entry at `path`. One it cannot read is not started either.
bool isActiveEntry(const QString& path) {
  const KeyFile file = loadEntry(path);
  return file && !flag(file.get(), "Hidden", false) &&
         flag(file.get(), "X-GNOME-Autostart-enabled", true);
}

bool existsOrDangles(const QString& path) {
  return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

// True when `folder` exists as a writable folder, or could be created in one.
bool canWriteFolder(const QString& folder) {
  QFileInfo info(folder);
  while (!info.exists()) {
    const QString parent = info.absolutePath();
    if (parent == info.absoluteFilePath()) {
      return false;
    }
    info = QFileInfo(parent);
  }
  return info.isDir() &&
         access(QFile::encodeName(info.absoluteFilePath()).constData(), W_OK | X_OK) == 0;
}

Expected<void, std::string> writeEntry(const QString& path, const QByteArray& contents) {
  // Written to a temporary file and renamed over the entry, so a desktop reading it at login
  // never sees half an entry.
  QSaveFile file(path);
  file.setDirectWriteFallback(false);
  if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() ||
      !file.commit()) {
    return unexpected(file.errorString().toStdString());
  }
  return {};
}

// (Literals stay out of the coroutines: GCC 12 miscompiles a string literal bound to a reference
// inside a coroutine.)
QStringList daemonReload() {
  return {QStringLiteral("daemon-reload")};
}

bool systemdCanStart(const std::optional<QString>& program) {
  return program && SystemdUserUnit::execStartValue(*program);
}

Expected<void, std::string> enableUnit(const std::optional<QString>& program) {
  if (!program) {
    return unexpected(std::string("Quellmar's program cannot be found."));
  }
  return SystemdUserUnit::enable(*program);
}

}  // namespace

SystemLoginItemService::SystemLoginItemService(std::optional<QString> program,
                                               UserSystemctl systemctl)
    : program_(std::move(program)), systemctl_(std::move(systemctl)) {}

QString SystemLoginItemService::entryFileName() {
  return QStringLiteral("io.quellmar.Quellmar.desktop");
}

QString SystemLoginItemService::userAutostartFolder() {
  const QString configHome = userBaseFolder("XDG_CONFIG_HOME", ".config");
  return configHome.isEmpty() ? QString()
                              : QDir::cleanPath(configHome + QStringLiteral("/autostart"));
}

QStringList SystemLoginItemService::systemAutostartFolders() {
  QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
  if (dirs.isEmpty()) {
    dirs = QStringLiteral("/etc/xdg");
  }
  QStringList folders;
  for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
    if (QDir::isAbsolutePath(dir)) {
      folders << QDir::cleanPath(dir + QStringLiteral("/autostart"));
    }
  }
  return folders;
}

QStringList SystemLoginItemService::applicationFolders() {
  const QString dataHome = userBaseFolder("XDG_DATA_HOME", ".local/share");
  QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
  if (dirs.isEmpty()) {
    dirs = QStringLiteral("/usr/local/share:/usr/share");
  }
  QStringList folders;
  if (!dataHome.isEmpty()) {
    folders << QDir::cleanPath(dataHome + QStringLiteral("/applications"));
  }
  for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
    if (QDir::isAbsolutePath(dir)) {
      folders << QDir::cleanPath(dir + QStringLiteral("/applications"));
    }
  }
  return folders;
}

bool SystemLoginItemService::isDesktopEntryInstalled() {
  for (const QString& folder : applicationFolders()) {
    const QString path = folder + QLatin1Char('/') + entryFileName();
    if (existsOrDangles(path)) {
      // A Hidden entry is the user's way of deleting one installed further down.
      const KeyFile file = loadEntry(path);
      return file && !flag(file.get(), "Hidden", false);
    }
  }
  return false;
}

std::optional<QString> SystemLoginItemService::execValue(const QString& program) {
  if (!QDir::isAbsolutePath(program)) {
    return std::nullopt;
  }
  QString quoted = QStringLiteral("\"");
  for (const QChar c : program) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
      return std::nullopt;
    }
    // Inside a quoted argument these four must be escaped with a backslash.
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
        c == QLatin1Char('\\')) {
      quoted += QLatin1Char('\\');
    }
    // A percent sign would start a field code, and its escaped form "%%" is not undone by
    // GIO before it looks for the program, so GNOME would drop the entry: no way to write it.
    if (c == QLatin1Char('%')) {
      return std::nullopt;
    }
    quoted += c;
  }
  quoted += QLatin1Char('"');
  // The Exec value is also a string value, whose own escaping is undone before the quoting
  // rules apply: every backslash is written twice more.
  quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  return quoted;
}

std::optional<QString> SystemLoginItemService::autostartExec(const QString& program) {
  const auto quoted = execValue(program);
  if (!quoted) {
    return std::nullopt;
  }
  const QString onPath = QStandardPaths::findExecutable(QStringLiteral("quellmar"));
  if (!onPath.isEmpty() &&
      QFileInfo(onPath).canonicalFilePath() == QFileInfo(program).canonicalFilePath()) {
    return QStringLiteral("quellmar --background");
  }
  return *quoted + QStringLiteral(" --background");
}

void SystemLoginItemService::openLoginItemsSettings() {
  const QString folder = userAutostartFolder();
  if (folder.isEmpty()) {
    return;
  }
  QDir().mkpath(folder);
  QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

std::optional<QString> SystemLoginItemService::program() const {
  if (program_) {
    return program_;
  }
  const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
  if (executable.isEmpty() || !QFileInfo(executable).isExecutable()) {
    return std::nullopt;  // unknown, or replaced on disk since this process started
  }
  return executable;
}

LoginItemStatus SystemLoginItemService::status() {
  const auto path = program();
  const QString folder = userAutostartFolder();
  if (!path || !execValue(*path) || folder.isEmpty() || !canWriteFolder(folder) ||
      !isDesktopEntryInstalled()) {
    // Nothing can be switched on, but a unit or entry of Quellmar's own, left by an earlier
    // install, still starts something at login: it shows as on, so the owner can turn it off.
    const QString entry =
        folder.isEmpty() ? QString() : folder + QLatin1Char('/') + entryFileName();
    const bool ownEntryStarts = !entry.isEmpty() && isActiveEntry(entry);
    return SystemdUserUnit::isEnabled() || ownEntryStarts ? LoginItemStatus::enabled
                                                          : LoginItemStatus::unavailable;
  }
  if (SystemdUserUnit::isEnabled()) {
    return LoginItemStatus::enabled;
  }
  // The user's entry decides whenever it exists; otherwise the first system entry of that name.
  QStringList candidates{folder + QLatin1Char('/') + entryFileName()};
  for (const QString& systemFolder : systemAutostartFolders()) {
    candidates << systemFolder + QLatin1Char('/') + entryFileName();
  }
  for (const QString& candidate : candidates) {
    if (existsOrDangles(candidate)) {
      return isActiveEntry(candidate) ? LoginItemStatus::enabled : LoginItemStatus::disabled;
    }
  }
  return LoginItemStatus::disabled;
}

Task<Expected<void, std::string>> SystemLoginItemService::setEnabled(bool enabled) {
  return change(program(), systemctl_, enabled);
}

Task<Expected<void, std::string>> SystemLoginItemService::change(std::optional<QString> program,
                                                                 UserSystemctl systemctl,
                                                                 bool enabled) {
  const bool wasUnit = SystemdUserUnit::isEnabled();
  Expected<void, std::string> result;
  bool touchedUnit = wasUnit;
  if (!enabled) {
    result = SystemdUserUnit::disable();
    if (result) {
      result = disableAutostart();
    }
  } else if (systemdCanStart(program) &&
             co_await SystemdUserUnit::startsGraphicalSession(systemctl)) {
    touchedUnit = true;
    result = enableUnit(program);
    if (result) {
      // An autostart entry too would start a second Quellmar, outside the unit, at login.
      result = disableAutostart();
    }
  } else {
    result = enableAutostart(program);
    if (result) {
      result = SystemdUserUnit::disable();
    }
  }
  if (touchedUnit) {
    // The manager reads unit files again only when asked; at the next login it would anyway.
    co_await systemctl(daemonReload());
  }
  co_return result;
}

Expected<void, std::string> SystemLoginItemService::enableAutostart(
    const std::optional<QString>& program) {
  const auto exec = program ? autostartExec(*program) : std::nullopt;
  const QString folder = userAutostartFolder();
  if (!exec || folder.isEmpty()) {
    return unexpected(std::string("Quellmar's program cannot be started from an autostart entry."));
  }
  if (!QDir().mkpath(folder)) {
    return unexpected("Could not create the folder " + folder.toStdString() + ".");
  }
  const QByteArray entry = QStringLiteral(
                               "[Desktop Entry]\n"
                               "Type=Application\n"
                               "Name=Quellmar\n"
                               "Comment=Reopens Quellmar after you sign in.\n"
                               "Icon=io.quellmar.Quellmar\n"
                               "Exec=%1\n"
                               "Terminal=false\n"
                               "X-GNOME-Autostart-enabled=true\n")
                               .arg(*exec)
                               .toUtf8();
  return writeEntry(folder + QLatin1Char('/') + entryFileName(), entry);
}

Expected<void, std::string> SystemLoginItemService::disableAutostart() {
  const QString folder = userAutostartFolder();
  if (folder.isEmpty()) {
    return unexpected(std::string("There is no autostart folder to change."));
  }
  const QString path = folder + QLatin1Char('/') + entryFileName();
  bool shadowsSystemEntry = false;
  for (const QString& systemFolder : systemAutostartFolders()) {
    shadowsSystemEntry =
        shadowsSystemEntry || QFileInfo::exists(systemFolder + QLatin1Char('/') + entryFileName());
  }
  if (shadowsSystemEntry) {
    // Removing the user's entry would let the system-wide one start Quellmar again; a hidden
    // entry of the same name is how autostart is switched off for this user.
    if (!QDir().mkpath(folder)) {
      return unexpected("Could not create the folder " + folder.toStdString() + ".");
    }
    return writeEntry(path, QByteArrayLiteral("[Desktop Entry]\n"
                                              "Type=Application\n"
                                              "Name=Quellmar\n"
                                              "Hidden=true\n"));
  }
  QFile file(path);
  if (!file.exists() && !QFileInfo(path).isSymLink()) {
    return {};
  }
  if (!file.remove()) {
    return unexpected(file.errorString().toStdString());
  }
  return {};
}

}  // namespace quellmar
