// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/FirstRunFlag.h"

namespace quellmar::ui {

// Each call returns a new INI-format, user-scope QSettings that the caller owns, so no settings
// object is shared between calls.
std::unique_ptr<QSettings> userDefaults() {
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                     QStringLiteral("Quellmar"), QStringLiteral("Quellmar"));
}

bool isOnboardingCompleted() {
  return userDefaults()->value(QLatin1String(kOnboardingCompletedKey), false).toBool();
}

// sync() writes the flag out now, before the local QSettings goes out of scope.
void setOnboardingCompleted() {
  auto settings = userDefaults();
  settings->setValue(QLatin1String(kOnboardingCompletedKey), true);
  settings->sync();
}

}  // namespace quellmar::ui
