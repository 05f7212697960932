// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

#include "model/AppLockTarget.h"
#include "model/AppRelockRule.h"

namespace quellmar {
namespace {

// One row per relock rule: the enum value, its stored raw string, the title and detail shown to
// the user, and the timed duration in seconds, which is absent for rules not counted from
// unlocking.
struct RuleRow {
  AppRelockRule rule;
  std::string raw;
  std::string title;
  std::string detail;
  std::optional<double> duration;
};

// The legacy rule carries no timed duration even though it waits five minutes, because its
// countdown starts on leaving, not on unlocking.
const RuleRow kRules[] = {
    {AppRelockRule::whenYouLeave, "whenYouLeave", "When you leave",
     "Lock as soon as you switch to another app.", std::nullopt},
    {AppRelockRule::fiveMinutesAfterUnlock, "fiveMinutesAfterUnlock", "5 min after unlocking",
     "Stay unlocked for five minutes after authentication.", 300.0},
    {AppRelockRule::fifteenMinutesAfterUnlock, "fifteenMinutesAfterUnlock",
     "15 min after unlocking", "Stay unlocked for fifteen minutes after authentication.", 900.0},
    {AppRelockRule::fiveMinutesAfterLeaving, "fiveMinutesAfterLeaving",
     "5 min after leaving (legacy)", "Your saved legacy away-delay rule.", std::nullopt},
    {AppRelockRule::never, "never", "Never", "Stay unlocked until manual or session locking.",
     std::nullopt},
};

TEST(AppRelockRuleTest, EveryRuleRoundTripsAndCarriesItsTexts) {
  for (const auto& row : kRules) {
    SCOPED_TRACE(row.raw);
    EXPECT_EQ(rawValue(row.rule), row.raw);
    EXPECT_EQ(relockRuleFromRawValue(row.raw), row.rule);
    EXPECT_EQ(title(row.rule), row.title);
    EXPECT_EQ(detail(row.rule), row.detail);
    // isTimed must agree with timedDuration: a rule is timed exactly when it has a duration.
    EXPECT_EQ(timedDuration(row.rule), row.duration);
    EXPECT_EQ(isTimed(row.rule), row.duration.has_value());
  }
}

// Decoding needs an exact match. Case changes, surrounding or trailing white space, shortened
// names and unknown words all fail instead of being normalised.
TEST(AppRelockRuleTest, OnlyExactRawValuesDecode) {
  for (const std::string raw : {"", "WhenYouLeave", "NEVER", " never", "never ", "never\n",
                                "fiveminutesafterunlock", "fifteenMinutes", "always"}) {
    SCOPED_TRACE(raw);
    EXPECT_EQ(relockRuleFromRawValue(raw), std::nullopt);
  }
  // An embedded NUL must not truncate the comparison.
  EXPECT_EQ(relockRuleFromRawValue(std::string("never\0x", 7)), std::nullopt);
}

// The selectable list holds four rules in this order. The legacy rule still decodes from its raw
// value, but it is not offered.
TEST(AppRelockRuleTest, SelectableRulesLeaveOutTheLegacyRule) {
  EXPECT_EQ(kSelectableRelockRules,
            (std::array{AppRelockRule::whenYouLeave, AppRelockRule::fiveMinutesAfterUnlock,
                        AppRelockRule::fifteenMinutesAfterUnlock, AppRelockRule::never}));
}

TEST(AppRelockRuleTest, HashesByRawValue) {
  for (const auto& row : kRules) {
    // The hash of a rule must equal the string_view hash of its raw value.
    EXPECT_EQ(std::hash<AppRelockRule>{}(row.rule), std::hash<std::string_view>{}(row.raw));
  }
}

// A target's identity is its bundle identifier and its process ID together. The same identifier
// with another pid differs, and so does the same pid under another identifier. The duplicate of
// first collapses in the set, leaving 3.
TEST(AppLockTargetTest, TwoInstancesOfOneAppAreTwoTargets) {
  const AppLockTarget first{"org.example.Editor.desktop", 501};
  const AppLockTarget second{"org.example.Editor.desktop", 502};
  const AppLockTarget reused{"org.example.Other.desktop", 501};
  EXPECT_NE(first, second);
  EXPECT_NE(first, reused);
  EXPECT_EQ(first, (AppLockTarget{"org.example.Editor.desktop", 501}));
  const std::unordered_set<AppLockTarget> set{first, second, reused, first};
  EXPECT_EQ(set.size(), 3u);
}

TEST(AppLockTargetTest, UsableNeedsANonBlankIdentifierAndAPositivePid) {
  struct Row {
    std::string identifier;
    std::int32_t pid;
    bool usable;
  };
  // Usable needs a non-blank identifier and a pid above zero. Unicode white space and line breaks
  // count as blank, including no-break space, em space, ideographic space, line separator and NEL.
  // A zero-width space and bytes that are not valid UTF-8 count as content. INT32_MAX is accepted
  // and INT32_MIN refused.
  const Row rows[] = {
      {"org.example.Editor.desktop", 1, true},
      {" org.example.Editor.desktop ", 1, true},  // not trimmed, only tested for blankness
      {"x", 2147483647, true},
      {"", 10, false},
      {"   ", 10, false},
      {"\t\r\n\v\f", 10, false},
      {"\u00a0\u2003\u3000\u2028\u0085", 10, false},  // Unicode spaces and line breaks
      {"\u200b", 10, true},                           // zero-width space is not white space
      {"\xff", 10, true},                             // invalid UTF-8 is not blank
      {"org.example.Editor.desktop", 0, false},
      {"org.example.Editor.desktop", -1, false},
      {"org.example.Editor.desktop", -2147483647 - 1, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.identifier + " / " + std::to_string(row.pid));
    EXPECT_EQ((AppLockTarget{row.identifier, row.pid}).isUsable(), row.usable);
  }
}

}  // namespace
}  // namespace quellmar
