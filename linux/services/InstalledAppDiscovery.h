// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "services/InstalledApp.h"

// Reading desktop entries into InstalledApp values. Everything here is reentrant and touches no
// shared state, so the catalog's background scan can call it with copies of its inputs.
namespace quellmar {

// What reading an entry depends on besides the file itself.
struct DesktopEntryContext {
  // The "applications" folders in precedence order; they decide desktop-file IDs.
  std::vector<QString> applicationFolders;
  std::optional<std::string> ownBundleIdentifier;
  // Identifiers of the apps running as regular applications (they may list NoDisplay entries).
  std::unordered_set<std::string> runningIdentifiers;
};

// $XDG_DATA_HOME/applications, then each $XDG_DATA_DIRS entry's applications folder, in that
// order, read from the environment on every call. Relative entries are ignored, as XDG requires.
std::vector<QString> applicationSearchRoots();

// An absolute path with "." and ".." removed and symbolic links left alone: an entry's ID depends
// on where it lies below an applications folder, not on where a link points.
QString standardizedPath(const QString& path);

// The desktop-file ID of the entry at a standardized path: its path below the first applications
// folder that holds it, "/" turned into "-"; for an entry outside them, its file name.
std::string desktopFileId(const QString& path, const std::vector<QString>& applicationFolders);

// The path of the entry that owns a desktop-file ID: the first match in precedence order, even
// when that entry is hidden (a hidden entry deletes the ID). None when no folder has it.
std::optional<QString> findDesktopFile(const std::string& identifier,
                                       const std::vector<QString>& applicationFolders);

// Reads one entry with its given identifier; none when it must not be offered.
std::optional<InstalledApp> readApp(const QString& path, const std::string& identifier,
                                    const DesktopEntryContext& context);
// Reads one entry, identified by its location.
std::optional<InstalledApp> readApp(const QUrl& url, const DesktopEntryContext& context);

// The location again if the file there is still an application entry with this identifier,
// read afresh from disk; otherwise none.
std::optional<QUrl> validatedLocation(const std::optional<QUrl>& url,
                                      const std::string& bundleIdentifier,
                                      const std::vector<QString>& applicationFolders);

// Walks the roots in order, then reads the extra locations; the first app found for an
// identifier stays. Sorted.
std::vector<InstalledApp> discoverApps(const std::vector<QString>& roots,
                                       const DesktopEntryContext& context,
                                       const std::vector<QUrl>& extraLocations);

// Display names in localized standard order; equal names by identifier, plainly compared.
void sortApps(std::vector<InstalledApp>& apps);

}  // namespace quellmar
