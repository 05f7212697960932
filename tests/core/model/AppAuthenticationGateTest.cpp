// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "model/AppAuthenticationGate.h"

namespace quellmar {
namespace {

// A usable target with a non-blank identifier and a positive process ID, shared by every test
// below.
const AppLockTarget kTarget{"org.example.Notes.desktop", 501};

TEST(AppAuthenticationGateTest, BeginMakesAFreshAttemptCurrent) {
  AppAuthenticationGate gate;
  const auto first = gate.begin(kTarget);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->target, kTarget);
  EXPECT_EQ(first->identifier.version(), 4);
  // A freshly begun attempt is current until something replaces or withdraws it.
  EXPECT_TRUE(gate.isCurrent(*first));
  // A second begin, even for the same target, gets a new identifier and makes the first attempt
  // stale.
  const auto second = gate.begin(kTarget);
  ASSERT_TRUE(second);
  EXPECT_NE(first->identifier, second->identifier);
  EXPECT_FALSE(gate.isCurrent(*first));
  EXPECT_TRUE(gate.isCurrent(*second));
}

// A blank identifier or a process ID of zero or below is refused with nullopt. The refusal also
// withdraws the pending attempt, so that attempt's later success unlocks nothing.
TEST(AppAuthenticationGateTest, BeginWithAnUnusableTargetWithdrawsTheCurrentAttempt) {
  for (const AppLockTarget& bad :
       {AppLockTarget{kTarget.bundleIdentifier, 0}, AppLockTarget{kTarget.bundleIdentifier, -3},
        AppLockTarget{" \n", 501}}) {
    AppAuthenticationGate gate;
    const auto pending = gate.begin(kTarget);
    ASSERT_TRUE(pending);
    EXPECT_EQ(gate.begin(bad), std::nullopt);
    EXPECT_EQ(gate.current(), std::nullopt);
    EXPECT_EQ(gate.complete(*pending, true), std::nullopt);
  }
}

TEST(AppAuthenticationGateTest, OnlyTheCurrentAttemptCompletes) {
  struct Row {
    std::string name;
    bool beginAgain;
    bool resetFirst;
    bool succeeded;
    bool unlocks;
    bool staysCurrent;  // whether the gate still holds an attempt afterwards
  };
  // Only a successful completion of the still-current attempt returns its target. Completing the
  // current attempt clears it whether or not it succeeded. A stale completion returns nothing and
  // leaves the newer attempt in place.
  const Row rows[] = {
      {"success", false, false, true, true, false},
      {"failure clears the attempt", false, false, false, false, false},
      {"replaced by a new attempt for the same target", true, false, true, false, true},
      {"withdrawn by reset", false, true, true, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    AppAuthenticationGate gate;
    const auto attempt = gate.begin(kTarget);
    ASSERT_TRUE(attempt);
    if (row.beginAgain) {
      ASSERT_TRUE(gate.begin(kTarget));
    }
    if (row.resetFirst) {
      gate.reset();
    }
    // Captured so a stale completion can be shown to leave the newer attempt untouched.
    const auto before = gate.current();
    const auto unlocked = gate.complete(*attempt, row.succeeded);
    EXPECT_EQ(unlocked, row.unlocks ? std::optional(kTarget) : std::nullopt);
    EXPECT_EQ(gate.current().has_value(), row.staysCurrent);
    if (row.staysCurrent) {
      EXPECT_EQ(gate.current(), before);  // a stale completion changes nothing
    }
  }
}

TEST(AppAuthenticationGateTest, ACompletedAttemptCannotCompleteTwice) {
  AppAuthenticationGate gate;
  const auto attempt = gate.begin(kTarget);
  ASSERT_TRUE(attempt);
  EXPECT_EQ(gate.complete(*attempt, true), kTarget);
  // Completion consumes the attempt, so repeating the same success returns nothing.
  EXPECT_EQ(gate.complete(*attempt, true), std::nullopt);
}

}  // namespace
}  // namespace quellmar
