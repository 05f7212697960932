// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/InstalledApp.h"

#include <QFileInfo>

#include "catalog/LocalizedText.h"

namespace quellmar {

bool InstalledApp::matches(const QString& query) const {
  // The query is trimmed and encoded once, because every comparison below takes UTF-8 bytes.
  const QByteArray needle = query.trimmed().toUtf8();
  if (needle.isEmpty()) {
    return true;
  }
  const std::string_view text(needle.constData(), static_cast<size_t>(needle.size()));
  if (localizedStandardContains(displayName, text) ||
      localizedStandardContains(bundleIdentifier, text)) {
    return true;
  }
  // Last tried is the entry's file name without its final extension, such as "org.example.Editor"
  // for "org.example.Editor.desktop".
  const QByteArray fileName = QFileInfo(url.path()).completeBaseName().toUtf8();
  return localizedStandardContains(
      std::string_view(fileName.constData(), static_cast<size_t>(fileName.size())), text);
}

}  // namespace quellmar
