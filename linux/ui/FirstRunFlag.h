// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSettings>
#include <memory>

namespace quellmar::ui {

// The program's small preferences (the first-run flag, the compact-layout version), kept in the
// user's configuration folder ($XDG_CONFIG_HOME/Quellmar/Quellmar.ini).
std::unique_ptr<QSettings> userDefaults();

inline constexpr const char* kOnboardingCompletedKey = "onboarding.completed.v1";

// Whether the guide was finished or put off once; false when absent. Read afresh each time.
bool isOnboardingCompleted();
// Stored at once. The program never resets it.
void setOnboardingCompleted();

}  // namespace quellmar::ui
