// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "model/AppSessionLedger.h"

namespace quellmar {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const std::string kBundle = "org.example.Notes.desktop";
const AppLockTarget kTarget{kBundle, 501};
const AppLockTarget kOther{"org.example.Mail.desktop", 777};

// Orders targets by identifier, then pid, so ledger results in unspecified order can be compared
// with expected vectors.
std::vector<AppLockTarget> sorted(std::vector<AppLockTarget> targets) {
  std::sort(targets.begin(), targets.end(), [](const auto& a, const auto& b) {
    return std::tie(a.bundleIdentifier, a.processIdentifier) <
           std::tie(b.bundleIdentifier, b.processIdentifier);
  });
  return targets;
}

// A timed grant's expiry is its grant time plus the rule's duration: 100 + 300 = 400 and 100 + 900
// = 1000. The grant is live strictly before that time and dead at it.
TEST(AppSessionLedgerTest, TimedGrantsEndExactlyAtTheirExpiry) {
  struct Row {
    AppRelockRule rule;
    double justBefore;
    double expiry;
  };
  for (const Row& row : {Row{AppRelockRule::fiveMinutesAfterUnlock, 399.9, 400},
                         Row{AppRelockRule::fifteenMinutesAfterUnlock, 999.9, 1000}}) {
    SCOPED_TRACE(std::string(rawValue(row.rule)));
    AppSessionLedger ledger;
    ledger.grant(kTarget, row.rule, 100);
    ledger.noteLeave(kTarget, 150);  // leaving and returning do not touch a timed grant
    ledger.noteReturn(kTarget, 160);
    EXPECT_EQ(ledger.grants().at(kTarget).expiry, row.expiry);
    EXPECT_EQ(ledger.nextExpiry(), row.expiry);
    EXPECT_TRUE(ledger.isUnlocked(kTarget, row.justBefore));
    // Asking at the expiry finds the grant dead and drops it, which is why the map is empty on the
    // next line.
    EXPECT_FALSE(ledger.isUnlocked(kTarget, row.expiry));
    EXPECT_TRUE(ledger.grants().empty());
  }
}

TEST(AppSessionLedgerTest, LeavingEndsOnlyTheWhenYouLeaveRule) {
  struct Row {
    AppRelockRule rule;
    bool survivesLeave;
  };
  // A leave ends only a whenYouLeave grant. The never rule and the timed rules survive it.
  for (const Row& row : {Row{AppRelockRule::whenYouLeave, false}, Row{AppRelockRule::never, true},
                         Row{AppRelockRule::fiveMinutesAfterUnlock, true}}) {
    SCOPED_TRACE(std::string(rawValue(row.rule)));
    AppSessionLedger ledger;
    ledger.grant(kTarget, row.rule, 10);
    ledger.grant(kOther, AppRelockRule::whenYouLeave, 10);
    ledger.noteLeave(kTarget, 20);
    EXPECT_EQ(ledger.isUnlocked(kTarget, 20), row.survivesLeave);
    EXPECT_TRUE(ledger.isUnlocked(kOther, 20));  // only the app that was left is affected
  }
}

// With the legacy rule the grant has no expiry at first. The first leave records leftAt and sets
// expiry to leave + 300, so 20 gives 320.
TEST(AppSessionLedgerTest, LegacyRuleCountsDownFromTheFirstLeaveUntilReturn) {
  AppSessionLedger ledger;
  ledger.grant(kTarget, AppRelockRule::fiveMinutesAfterLeaving, 10);
  EXPECT_EQ(ledger.grants().at(kTarget).expiry, std::nullopt);
  ledger.noteLeave(kTarget, 20);
  EXPECT_EQ(ledger.grants().at(kTarget).expiry, 320);
  EXPECT_EQ(ledger.grants().at(kTarget).leftAt, 20);
  ledger.noteLeave(kTarget, 100);  // left twice: the first countdown keeps running
  EXPECT_EQ(ledger.grants().at(kTarget).expiry, 320);
  EXPECT_EQ(ledger.grants().at(kTarget).leftAt, 20);
  // A return before the expiry cancels the countdown and clears both fields.
  ledger.noteReturn(kTarget, 200);
  EXPECT_EQ(ledger.grants().at(kTarget).expiry, std::nullopt);
  EXPECT_EQ(ledger.grants().at(kTarget).leftAt, std::nullopt);
  // A new leave starts a fresh countdown: 250 + 300 = 550.
  ledger.noteLeave(kTarget, 250);
  EXPECT_EQ(ledger.grants().at(kTarget).expiry, 550);
  EXPECT_TRUE(ledger.isUnlocked(kTarget, 549.99));
  ledger.noteReturn(kTarget, 550);  // too late: the return finds the grant dead and drops it
  EXPECT_TRUE(ledger.grants().empty());
}

// Granting again replaces the target's entry. A second timed grant at 250 gives 550, not 400, and
// switching to never removes the expiry while keeping a single entry.
TEST(AppSessionLedgerTest, ANewGrantRestartsTheTimedRule) {
  AppSessionLedger ledger;
  ledger.grant(kTarget, AppRelockRule::fiveMinutesAfterUnlock, 100);
  ledger.grant(kTarget, AppRelockRule::fiveMinutesAfterUnlock, 250);
  EXPECT_EQ(ledger.grants().at(kTarget).expiry, 550);
  ledger.grant(kTarget, AppRelockRule::never, 260);
  EXPECT_EQ(ledger.grants().at(kTarget).expiry, std::nullopt);
  EXPECT_EQ(ledger.grants().size(), 1u);
}

// grant ignores a target that is not usable without reporting it, and isUnlocked answers false for
// such a target.
TEST(AppSessionLedgerTest, UnusableTargetsNeverHoldAGrant) {
  for (const AppLockTarget& target : {AppLockTarget{"   ", 10}, AppLockTarget{"", 10},
                                      AppLockTarget{kBundle, 0}, AppLockTarget{kBundle, -5}}) {
    SCOPED_TRACE(target.bundleIdentifier + "/" + std::to_string(target.processIdentifier));
    AppSessionLedger ledger;
    ledger.grant(target, AppRelockRule::never, 10);
    EXPECT_TRUE(ledger.grants().empty());
    EXPECT_FALSE(ledger.isUnlocked(target, 11));
  }
}

// Grants are keyed by the full target, so leaving pid 501 leaves the grant of pid 502 of the same
// app in place.
TEST(AppSessionLedgerTest, InstancesOfOneAppHoldSeparateGrants) {
  AppSessionLedger ledger;
  const AppLockTarget second{kBundle, 502};
  ledger.grant(kTarget, AppRelockRule::whenYouLeave, 10);
  ledger.grant(second, AppRelockRule::whenYouLeave, 10);
  ledger.noteLeave(kTarget, 11);
  EXPECT_FALSE(ledger.isUnlocked(kTarget, 12));
  EXPECT_TRUE(ledger.isUnlocked(second, 12));
}

// Every changing operation, fed an untrustworthy clock, locks everything.
TEST(AppSessionLedgerTest, AnUntrustworthyClockEmptiesTheLedger) {
  using Operation = std::function<void(AppSessionLedger&, double)>;
  // Each operation takes a clock reading. On a bad reading each must drop every grant and forget
  // the last observed uptime.
  const std::pair<std::string, Operation> operations[] = {
      {"observe", [](AppSessionLedger& l, double now) { EXPECT_FALSE(l.observe(now)); }},
      {"isUnlocked",
       [](AppSessionLedger& l, double now) { EXPECT_FALSE(l.isUnlocked(kTarget, now)); }},
      {"grant",
       [](AppSessionLedger& l, double now) { l.grant(kTarget, AppRelockRule::never, now); }},
      {"noteLeave", [](AppSessionLedger& l, double now) { l.noteLeave(kTarget, now); }},
      {"noteReturn", [](AppSessionLedger& l, double now) { l.noteReturn(kTarget, now); }},
      {"removeExpired",
       [](AppSessionLedger& l, double now) {
         // On a bad reading removeExpired reports every target as expired, the never grant
         // included.
         EXPECT_EQ(sorted(l.removeExpired(now)), sorted({kTarget, kOther}));
       }},
  };
  // Any non-finite or negative reading counts as bad, however small in magnitude, and so does any
  // reading behind the last one: 99.999 falls below the 100 recorded by the second grant.
  const double badReadings[] = {kNaN, kInf, -kInf, -1, -1e-300, 99.999};  // last: backwards
  for (const auto& [name, operation] : operations) {
    for (const double now : badReadings) {
      SCOPED_TRACE(name + " at " + std::to_string(now));
      AppSessionLedger ledger;
      ledger.grant(kTarget, AppRelockRule::never, 50);
      ledger.grant(kOther, AppRelockRule::fiveMinutesAfterUnlock, 100);
      // Each grant records its time as the last observed uptime, so the grant at 100 sets the
      // baseline.
      ASSERT_EQ(ledger.lastObservedUptime(), 100);
      operation(ledger, now);
      EXPECT_TRUE(ledger.grants().empty());
      EXPECT_EQ(ledger.lastObservedUptime(), std::nullopt);
    }
  }
}

// Negative zero compares equal to zero, so it passes where -1e-300 above fails, both as a first
// reading and when compared with a recorded 0.0.
TEST(AppSessionLedgerTest, NegativeZeroIsAnAcceptableReading) {
  AppSessionLedger ledger;
  ledger.grant(kTarget, AppRelockRule::never, -0.0);
  EXPECT_TRUE(ledger.isUnlocked(kTarget, 0.0));
  EXPECT_TRUE(ledger.isUnlocked(kTarget, -0.0));  // equal to the last reading, not behind it
  EXPECT_TRUE(ledger.observe(0.0));
}

// Time standing still is accepted; only a reading that goes backwards is refused.
TEST(AppSessionLedgerTest, ARepeatedReadingIsAccepted) {
  AppSessionLedger ledger;
  ledger.grant(kTarget, AppRelockRule::never, 100);
  EXPECT_TRUE(ledger.isUnlocked(kTarget, 100));
  EXPECT_EQ(ledger.lastObservedUptime(), 100);
}

// Among the live grants of the asked bundle's instances, sessionSnapshot picks the one that ends
// latest. No expiry beats any expiry, and equal ends go to the larger pid. A grant whose expiry is
// at or before now is skipped. For example, five at 50 ends at 350, which is dead at 360, so pid
// 501 ending at 400 wins.
TEST(AppSessionLedgerTest, SnapshotPicksTheGrantWithTheLatestEnd) {
  struct Grant {
    std::int32_t pid;
    AppRelockRule rule;
    double at;
  };
  struct Row {
    std::string name;
    std::vector<Grant> grants;  // in time order
    double now;
    std::optional<std::int32_t> winner;
  };
  constexpr auto five = AppRelockRule::fiveMinutesAfterUnlock;
  constexpr auto fifteen = AppRelockRule::fifteenMinutesAfterUnlock;
  constexpr auto never = AppRelockRule::never;
  const Row rows[] = {
      {"no expiry beats 900", {{501, five, 600}, {502, never, 600}}, 650, 502},
      {"no expiry beats 900, reversed pids", {{502, five, 600}, {501, never, 600}}, 650, 501},
      {"equal ends: larger pid", {{501, five, 600}, {502, five, 600}}, 650, 502},
      {"equal ends, other rule: larger pid", {{501, fifteen, 0}, {502, five, 600}}, 650, 502},
      {"two unlimited: larger pid", {{502, never, 0}, {501, never, 1}}, 2, 502},
      {"later end wins", {{502, five, 300}, {501, five, 600}}, 650, 501},
      {"dead grant is ignored", {{502, five, 50}, {501, five, 100}}, 360, 501},
      {"only dead grants", {{502, five, 50}, {501, five, 100}}, 400, std::nullopt},
      {"expiry equal to now is dead", {{501, five, 700}}, 1000, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    AppSessionLedger ledger;
    // This grant is live in every row, so choosing it would show a failure to filter by bundle.
    ledger.grant({"org.example.Other.desktop", 999}, never, 0);  // another app's grant
    for (const auto& g : row.grants) {
      ledger.grant({kBundle, g.pid}, g.rule, g.at);
    }
    const auto before = ledger.grants().size();
    const auto snapshot = ledger.sessionSnapshot(kBundle, row.now);
    ASSERT_EQ(snapshot.has_value(), row.winner.has_value());
    EXPECT_EQ(ledger.grants().size(), before);  // dead grants stay until removed
    if (snapshot) {
      const auto& grant = ledger.grants().at({kBundle, *row.winner});
      // The snapshot carries the winning grant's target, rule and expiry.
      EXPECT_EQ(*snapshot, (AppSessionSnapshot{grant.target, grant.rule, grant.expiry}));
    }
  }
}

// A bad reading makes sessionSnapshot return nullopt. Unlike the operations that change state, it
// keeps the grants and the baseline of 100.
TEST(AppSessionLedgerTest, SnapshotRefusesABadClockWithoutTouchingTheLedger) {
  for (const double now : {kNaN, kInf, -1.0, 99.0}) {
    SCOPED_TRACE(now);
    AppSessionLedger ledger;
    ledger.grant(kTarget, AppRelockRule::never, 100);
    EXPECT_EQ(ledger.sessionSnapshot(kBundle, now), std::nullopt);
    EXPECT_EQ(ledger.grants().size(), 1u);
    EXPECT_EQ(ledger.lastObservedUptime(), 100);
  }
}

// Expiries are compared as numbers, so a NaN expiry makes a snapshot unequal to itself, while two
// absent expiries are equal.
TEST(AppSessionLedgerTest, SnapshotEqualityTreatsExpiriesAsNumbers) {
  const AppSessionSnapshot none{kTarget, AppRelockRule::never, std::nullopt};
  const AppSessionSnapshot at5{kTarget, AppRelockRule::never, 5.0};
  const AppSessionSnapshot nan{kTarget, AppRelockRule::never, kNaN};
  EXPECT_EQ(none, none);
  EXPECT_EQ(at5, (AppSessionSnapshot{kTarget, AppRelockRule::never, 5.0}));
  EXPECT_NE(none, at5);
  EXPECT_NE(nan, nan);
  EXPECT_NE(at5, (AppSessionSnapshot{kTarget, AppRelockRule::whenYouLeave, 5.0}));
  EXPECT_NE(at5, (AppSessionSnapshot{kOther, AppRelockRule::never, 5.0}));
}

TEST(AppSessionLedgerTest, RemoveExpiredDropsExactlyTheDeadGrants) {
  AppSessionLedger ledger;
  const AppLockTarget a{kBundle, 1}, b{kBundle, 2}, c{kBundle, 3}, d{kBundle, 4};
  ledger.grant(a, AppRelockRule::fiveMinutesAfterUnlock, 100);     // 400
  ledger.grant(b, AppRelockRule::fifteenMinutesAfterUnlock, 100);  // 1000
  ledger.grant(c, AppRelockRule::never, 100);
  ledger.grant(d, AppRelockRule::fiveMinutesAfterUnlock, 99.5 + 0.5);  // 400 as well
  EXPECT_EQ(ledger.nextExpiry(), 400);
  // A hundredth of a second before 400, nothing is removed.
  EXPECT_EQ(sorted(ledger.removeExpired(399.99)), std::vector<AppLockTarget>{});
  EXPECT_EQ(sorted(ledger.removeExpired(400)), sorted({a, d}));
  EXPECT_EQ(sorted(ledger.grantedTargets()), sorted({b, c}));
  // After removal the earliest remaining expiry is b's 1000; c has none.
  EXPECT_EQ(ledger.nextExpiry(), 1000);
}

// nextExpiry is the smallest expiry among all stored grants, dead or alive. whenYouLeave and never
// grants have none, so with only those it is nullopt.
TEST(AppSessionLedgerTest, NextExpiryCountsDeadGrantsAndIgnoresUnlimitedOnes) {
  AppSessionLedger ledger;
  ledger.grant({kBundle, 1}, AppRelockRule::whenYouLeave, 0);
  ledger.grant({kBundle, 2}, AppRelockRule::never, 0);
  EXPECT_EQ(ledger.nextExpiry(), std::nullopt);
  ledger.grant({kBundle, 3}, AppRelockRule::fiveMinutesAfterUnlock, 10);
  ledger.observe(5000);  // the grant is dead now but still stored
  // Grant at 10 plus 300 gives 310, reported although it lies far behind the reading of 5000.
  EXPECT_EQ(ledger.nextExpiry(), 310);
  EXPECT_EQ(ledger.grantedTargets().size(), 3u);
}

// revoke drops one target's grant and keeps the observed uptime. clear also forgets the baseline,
// so a reading of 1 after 10 is accepted again.
TEST(AppSessionLedgerTest, RevokeAndClear) {
  AppSessionLedger ledger;
  ledger.grant(kTarget, AppRelockRule::never, 10);
  ledger.grant(kOther, AppRelockRule::never, 10);
  ledger.revoke(kTarget);
  ledger.revoke(kTarget);  // nothing left to revoke: harmless
  EXPECT_EQ(ledger.grantedTargets(), std::vector<AppLockTarget>{kOther});
  EXPECT_EQ(ledger.lastObservedUptime(), 10);
  ledger.clear();
  EXPECT_TRUE(ledger.grants().empty());
  EXPECT_EQ(ledger.lastObservedUptime(), std::nullopt);
  ledger.grant(kTarget, AppRelockRule::never, 1);  // after clear an earlier time is fine again
  EXPECT_TRUE(ledger.isUnlocked(kTarget, 1));
}

}  // namespace
}  // namespace quellmar
