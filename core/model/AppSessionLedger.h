// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/AppLockTarget.h"
#include "model/AppRelockRule.h"

namespace quellmar {

// A read-only copy of one grant.
struct AppSessionSnapshot {
  AppLockTarget target;
  AppRelockRule rule;
  std::optional<double> expiry;

  // Absent expiries are equal; present ones compare as numbers, so a NaN expiry equals nothing.
  friend bool operator==(const AppSessionSnapshot&, const AppSessionSnapshot&);
};

// Which running app instances are unlocked right now, under which rule and until when.
// A plain value: the caller passes the time to every operation. A clock reading that is not
// finite, is negative or runs backwards empties the ledger instead of extending any unlock.
class AppSessionLedger {
 public:
  struct Grant {
    AppLockTarget target;
    AppRelockRule rule;
    std::optional<double> expiry;
    std::optional<double> leftAt;
  };

  bool observe(double now);
  bool isUnlocked(const AppLockTarget& target, double now);
  void grant(const AppLockTarget& target, AppRelockRule rule, double now);
  void noteReturn(const AppLockTarget& target, double now);
  void noteLeave(const AppLockTarget& target, double now);
  void revoke(const AppLockTarget& target);
  std::vector<AppLockTarget> removeExpired(double now);
  std::optional<AppSessionSnapshot> sessionSnapshot(const std::string& bundleIdentifier,
                                                    double now) const;
  std::optional<double> nextExpiry() const;
  void clear();
  std::vector<AppLockTarget> grantedTargets() const;

  const std::unordered_map<AppLockTarget, Grant>& grants() const { return grants_; }
  std::optional<double> lastObservedUptime() const { return lastObservedUptime_; }

 private:
  std::unordered_map<AppLockTarget, Grant> grants_;
  std::optional<double> lastObservedUptime_;
};

}  // namespace quellmar
