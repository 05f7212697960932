// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>

#include <string>

namespace quellmar {

// An application that may be offered for protection: one desktop entry. Its identity is the
// desktop-file ID ("org.example.Editor.desktop"), which plays the part of a bundle identifier.
struct InstalledApp {
  std::string bundleIdentifier;
  std::string displayName;
  // The desktop entry as a file URL, absolute and with "." and ".." removed.
  QUrl url;

  // The picker's search test. A query that is blank after trimming matches every app; otherwise
  // the display name, the identifier or the entry's file name without its extension must contain
  // it, ignoring case and accents.
  bool matches(const QString& query) const;

  friend bool operator==(const InstalledApp&, const InstalledApp&) = default;
};

}  // namespace quellmar
