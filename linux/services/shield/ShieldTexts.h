// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace quellmar {

// Everything a shield says, translated: what Quellmar's own shield windows show, and what it
// sends to a shield the desktop shell draws itself (GNOME Shell).
struct ShieldTexts {
  QString title;
  QString message;
  QString status;
  QString primary;
  QString back;
  QString footnote;

  static ShieldTexts of(const QString& appName, const QString& message, bool isAuthenticating);
};

}  // namespace quellmar
