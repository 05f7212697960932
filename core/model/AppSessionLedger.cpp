// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/AppSessionLedger.h"

#include <cmath>
#include <limits>

namespace quellmar {

namespace {

// Finite, not negative (negative zero compares equal to zero) and not behind the last reading.
bool isAcceptable(double now, const std::optional<double>& lastObservedUptime) {
  // NaN and both infinities fail isfinite, and any reading below zero is refused before the
  // ordering check.
  if (!std::isfinite(now) || now < 0) {
    return false;
  }
  // A reading equal to the last one passes, so several calls at the same instant all succeed. With
  // no earlier reading, any finite reading that is not negative is accepted.
  return !lastObservedUptime || now >= *lastObservedUptime;
}

bool sameOptionalNumber(const std::optional<double>& a, const std::optional<double>& b) {
  if (a.has_value() != b.has_value()) {
    return false;
  }
  return !a || *a == *b;
}

constexpr double kLegacyLeaveDelay = 300;

}  // namespace

bool operator==(const AppSessionSnapshot& a, const AppSessionSnapshot& b) {
  return a.target == b.target && a.rule == b.rule && sameOptionalNumber(a.expiry, b.expiry);
}

// isUnlocked, grant and removeExpired call this first, and noteReturn and noteLeave reach it
// through isUnlocked. A refused reading is not stored, and clear() forgets the last one. After 100
// then 90, the ledger empties and a following 95 starts a fresh baseline.
bool AppSessionLedger::observe(double now) {
  if (!isAcceptable(now, lastObservedUptime_)) {
    // A clock that cannot be trusted locks everything rather than extending any unlock.
    clear();
    return false;
  }
  lastObservedUptime_ = now;
  return true;
}

// Not const: it records the reading and erases a grant found expired. An expiry equal to now
// counts as over. A five-minute grant made at 1000 expires at 1300: it is unlocked at 1299.9 and
// erased at 1300.
bool AppSessionLedger::isUnlocked(const AppLockTarget& target, double now) {
  if (!observe(now) || !target.isUsable()) {
    return false;
  }
  const auto found = grants_.find(target);
  if (found == grants_.end()) {
    return false;
  }
  const auto& expiry = found->second.expiry;
  if (!expiry || *expiry > now) {
    return true;
  }
  grants_.erase(found);
  return false;
}

// A new grant replaces any earlier one for the target outright, which drops its leftAt. Rules with
// no duration store no expiry. When the sum is not finite, the grant is not recorded.
void AppSessionLedger::grant(const AppLockTarget& target, AppRelockRule rule, double now) {
  if (!observe(now) || !target.isUsable()) {
    return;
  }
  std::optional<double> expiry;
  if (const auto duration = timedDuration(rule)) {
    expiry = now + *duration;
    if (!std::isfinite(*expiry)) {
      return;
    }
  }
  grants_.insert_or_assign(target, Grant{target, rule, expiry, std::nullopt});
}

void AppSessionLedger::noteReturn(const AppLockTarget& target, double now) {
  if (!isUnlocked(target, now)) {
    return;
  }
  auto& grant = grants_.at(target);
  // Only the legacy rule reacts to a return. Clearing expiry and leftAt makes it untimed again
  // until the next leave: left at 2000 (expiry 2300) and back at 2200 cancels the countdown.
  if (grant.rule == AppRelockRule::fiveMinutesAfterLeaving) {
    grant.expiry.reset();
    grant.leftAt.reset();
  }
}

void AppSessionLedger::noteLeave(const AppLockTarget& target, double now) {
  if (!isUnlocked(target, now)) {
    return;
  }
  // isUnlocked just returned true without erasing, so the grant is present and found is valid.
  auto found = grants_.find(target);
  auto& grant = found->second;
  switch (grant.rule) {
    case AppRelockRule::whenYouLeave:
      grants_.erase(found);
      return;
    case AppRelockRule::fiveMinutesAfterLeaving:
      // Leaving twice without coming back keeps the first countdown running.
      if (!grant.leftAt) {
        grant.expiry = now + kLegacyLeaveDelay;
        grant.leftAt = now;
      }
      return;
    // Rules timed from the unlock, and never, ignore leaving.
    case AppRelockRule::fiveMinutesAfterUnlock:
    case AppRelockRule::fifteenMinutesAfterUnlock:
    case AppRelockRule::never:
      return;
  }
}

void AppSessionLedger::revoke(const AppLockTarget& target) {
  grants_.erase(target);
}

// The targets are copied before observe because a refused reading clears the ledger. The caller
// then gets every target that was unlocked, since all of them have just relocked.
std::vector<AppLockTarget> AppSessionLedger::removeExpired(double now) {
  std::vector<AppLockTarget> everything = grantedTargets();
  if (!observe(now)) {
    return everything;
  }
  std::vector<AppLockTarget> removed;
  for (auto it = grants_.begin(); it != grants_.end();) {
    // Same boundary as isUnlocked: a grant whose expiry equals now is removed.
    if (it->second.expiry && now >= *it->second.expiry) {
      removed.push_back(it->first);
      it = grants_.erase(it);
    } else {
      ++it;
    }
  }
  return removed;
}

// Const: it neither records now nor erases. Untimed grants rank as ending at infinity, and the
// grant ending last wins. On a tie, the higher process identifier wins. Grants already past their
// expiry are skipped.
std::optional<AppSessionSnapshot> AppSessionLedger::sessionSnapshot(
    const std::string& bundleIdentifier, double now) const {
  if (!isAcceptable(now, lastObservedUptime_)) {
    return std::nullopt;
  }
  constexpr double kNoEnd = std::numeric_limits<double>::infinity();
  const Grant* winner = nullptr;
  double winnerEnd = 0;
  for (const auto& [target, grant] : grants_) {
    if (target.bundleIdentifier != bundleIdentifier) {
      continue;
    }
    if (grant.expiry && !(*grant.expiry > now)) {
      continue;
    }
    const double end = grant.expiry.value_or(kNoEnd);
    if (winner == nullptr || end > winnerEnd ||
        (end == winnerEnd && target.processIdentifier > winner->target.processIdentifier)) {
      winner = &grant;
      winnerEnd = end;
    }
  }
  if (winner == nullptr) {
    return std::nullopt;
  }
  return AppSessionSnapshot{winner->target, winner->rule, winner->expiry};
}

// Takes no time, so an expiry already passed still counts. Untimed grants are ignored, and the
// result is none when no grant is timed.
std::optional<double> AppSessionLedger::nextExpiry() const {
  std::optional<double> nearest;
  for (const auto& [target, grant] : grants_) {
    if (grant.expiry && (!nearest || *grant.expiry < *nearest)) {
      nearest = grant.expiry;
    }
  }
  return nearest;
}

// Forgetting the last reading lets the next valid one start a new baseline.
void AppSessionLedger::clear() {
  grants_.clear();
  lastObservedUptime_.reset();
}

// The order follows the hash map's iteration and is unspecified.
std::vector<AppLockTarget> AppSessionLedger::grantedTargets() const {
  std::vector<AppLockTarget> targets;
  targets.reserve(grants_.size());
  for (const auto& [target, grant] : grants_) {
    targets.push_back(target);
  }
  return targets;
}

}  // namespace quellmar
