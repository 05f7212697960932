// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <unordered_set>

#include "model/AppLockTarget.h"

namespace quellmar {

// Which running processes must show nothing right now: every process of a protected app while
// protection is on, except those holding a live unlock. The desktop side uses it to follow the
// windows of locked apps between the coordinator's own calls (a second window, a popup, a window
// mapped again), so it is a plain value it can keep and compare.
struct LockedApplications {
  // Desktop-file IDs of the protected apps; empty while protection is off.
  std::unordered_set<std::string> bundleIdentifiers;
  // Processes of those apps that are unlocked (including one being brought forward).
  std::unordered_set<AppLockTarget> unlockedTargets;

  bool isLocked(const AppLockTarget& target) const {
    return bundleIdentifiers.contains(target.bundleIdentifier) && !unlockedTargets.contains(target);
  }
  friend bool operator==(const LockedApplications&, const LockedApplications&) = default;
};

}  // namespace quellmar
