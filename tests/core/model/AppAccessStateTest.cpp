// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "model/AppAccessState.h"

namespace quellmar {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();

// Each fixed state must give one constant text, so the same label is expected for a sane reading
// and for NaN.
TEST(AppAccessStateTest, FixedLabels) {
  const std::pair<AppAccessState, std::string> rows[] = {
      {AppAccessState::protectionOff(), "Protection off"},
      {AppAccessState::locked(), "Locked"},
      {AppAccessState::authenticating(), "Authenticating\u2026"},
      {AppAccessState::opening(), "Opening\u2026"},
      {AppAccessState::untilLeave(), "Unlocked until you leave"},
      {AppAccessState::untilManualLock(), "Unlocked until you lock it"},
      {AppAccessState::afterLeaving(), "Unlocked \u00b7 locks 5 min after leaving"},
  };
  for (const auto& [state, label] : rows) {
    EXPECT_EQ(state.label(1000), label);
    EXPECT_EQ(state.label(kNaN), label);  // the clock only matters for a deadline
  }
  // Checks how the literals are encoded: the ellipsis U+2026 must take three bytes, as in UTF-8,
  // so the expected labels are compared byte for byte as UTF-8 strings.
  EXPECT_EQ(std::string("Authenticating\u2026").size(), std::string("Authenticating").size() + 3);
}

TEST(AppAccessStateTest, DeadlineLabels) {
  struct Row {
    double now;
    double deadline;
    std::string label;
  };
  // Text used whenever a minute or less remains.
  const std::string lessThan = "Unlocked \u00b7 less than 1 min left";
  // Minutes left are rounded up: 60 s or less reads "less than 1 min", 61 to 120 s read 2 min, and
  // 121 s reads 3 min. The count stops at 10000 even when deadline minus now overflows to
  // infinity. A deadline at or before now, and any non-finite now or deadline, reads Locked.
  const Row rows[] = {
      {1000, 1000.001, lessThan},
      {1000, 1060, lessThan},
      {1000, 1061, "Unlocked \u00b7 2 min left"},
      {1000, 1119, "Unlocked \u00b7 2 min left"},
      {1000, 1120, "Unlocked \u00b7 2 min left"},
      {1000, 1121, "Unlocked \u00b7 3 min left"},
      {0, 300, "Unlocked \u00b7 5 min left"},
      {1000, 1000 + 9999 * 60, "Unlocked \u00b7 9999 min left"},
      {1000, 1000 + 10000 * 60 + 1, "Unlocked \u00b7 10000 min left"},
      {1000, 1000 + 10 * 86400, "Unlocked \u00b7 10000 min left"},  // ten days: capped
      {-kMax, kMax, "Unlocked \u00b7 10000 min left"},              // difference overflows
      {1000, 1000, "Locked"},
      {1000, 999, "Locked"},
      {1000, kInf, "Locked"},
      {1000, -kInf, "Locked"},
      {1000, kNaN, "Locked"},
      {kNaN, 2000, "Locked"},
      {-kInf, 2000, "Locked"},
      {kInf, 2000, "Locked"},
  };
  for (const auto& row : rows) {
    // Names the failing row by its two inputs.
    SCOPED_TRACE(std::to_string(row.now) + " -> " + std::to_string(row.deadline));
    // The deadline state is built from the deadline alone; the clock enters only through
    // label(now).
    EXPECT_EQ(AppAccessState::untilDeadline(row.deadline).label(row.now), row.label);
  }
}

TEST(AppAccessStateTest, Equality) {
  EXPECT_EQ(AppAccessState::untilDeadline(5), AppAccessState::untilDeadline(5));
  EXPECT_NE(AppAccessState::untilDeadline(5), AppAccessState::untilDeadline(6));
  // Deadlines are compared as doubles, so two NaN deadlines are unequal because NaN never equals
  // itself.
  EXPECT_NE(AppAccessState::untilDeadline(kNaN), AppAccessState::untilDeadline(kNaN));
  // A deadline state differs from every fixed state, even with deadline 0.
  EXPECT_NE(AppAccessState::untilDeadline(0), AppAccessState::locked());
  EXPECT_EQ(AppAccessState::locked(), AppAccessState::locked());
  EXPECT_NE(AppAccessState::locked(), AppAccessState::protectionOff());
  EXPECT_NE(AppAccessState::untilLeave(), AppAccessState::afterLeaving());
}

}  // namespace
}  // namespace quellmar
