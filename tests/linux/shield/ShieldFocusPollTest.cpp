// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/shield/ShieldFocusPoll.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "tasks/VirtualTaskLoop.h"

namespace quellmar {
namespace {

// `answer` stays empty until awaitShieldFocus returns. `checks` counts the calls made to the
// probe's key check.
struct PollRun {
  std::optional<bool> answer;
  int checks = 0;
};

// The probe is handed over by value. The test reads the outcome only through the shared PollRun.
Task<void> runPoll(ShieldFocusProbe probe, std::shared_ptr<PollRun> run) {
  run->answer = co_await awaitShieldFocus(std::move(probe));
}

struct PollCase {
  const char* name;
  std::vector<int> successfulChecks;  // 1-based numbers of the checks that see the shield key
  int shownUntilCheck;                // the panel is taken down before this check (0: never)
  bool expected;
  int expectedChecks;
};

void PrintTo(const PollCase& c, std::ostream* os) {
  *os << c.name;
}

class ShieldFocusPollTest : public ::testing::TestWithParam<PollCase> {};

TEST_P(ShieldFocusPollTest, AnswersAfterTheRightChecks) {
  const PollCase& c = GetParam();
  VirtualTaskLoop loop;
  auto run = std::make_shared<PollRun>();
  // The first function reports whether the panel is still shown. run->checks + 1 is the number of
  // the check about to be made. With shownUntilCheck 2, it answers true before check 1 (0 + 1 < 2)
  // and false before check 2 (1 + 1 < 2 fails). The second function counts each check and succeeds
  // when its number is listed.
  ShieldFocusProbe probe{
      [run, c] { return c.shownUntilCheck == 0 || run->checks + 1 < c.shownUntilCheck; },
      [run, c] {
        ++run->checks;
        return std::find(c.successfulChecks.begin(), c.successfulChecks.end(), run->checks) !=
               c.successfulChecks.end();
      }};
  spawn(loop, runPoll(probe, run));
  // Ten virtual seconds is far more than 60 checks at 25 ms apart need, so every case has reached
  // its answer.
  loop.advance(10);
  ASSERT_TRUE(run->answer.has_value());
  EXPECT_EQ(*run->answer, c.expected);
  EXPECT_EQ(run->checks, c.expectedChecks);
}

// Reading the table: two successful checks in a row answer true at the second one. Single hits
// answer false after 60 checks, as "alternating" and "onlyTheLastCheck" show. A panel taken down
// ends the poll with false, before that check is made. In "dismissedLater", checks 1 to 3 run, 3
// hits but is not followed by a hit, and the panel is gone before check 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShieldFocusPollTest,
    ::testing::Values(PollCase{"keyAtOnce", {1, 2}, 0, true, 2},
                      PollCase{"keyFromTheSecondCheck", {2, 3}, 0, true, 3},
                      PollCase{"neverKey", {}, 0, false, 60},
                      PollCase{"alternating",
                               {1,  3,  5,  7,  9,  11, 13, 15, 17, 19, 21, 23, 25, 27, 29,
                                31, 33, 35, 37, 39, 41, 43, 45, 47, 49, 51, 53, 55, 57, 59},
                               0,
                               false,
                               60},
                      PollCase{"lastTwoChecks", {59, 60}, 0, true, 60},
                      PollCase{"onlyTheLastCheck", {60}, 0, false, 60},
                      PollCase{"dismissedBeforeTheSecondCheck", {1, 2}, 2, false, 1},
                      PollCase{"dismissedLater", {1, 3, 5}, 4, false, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// The checks are timed on virtual time. The first is at the loop's starting time of 1000.0 s, and
// each later one is 25 ms after the one before. The 60th therefore lands at 1000 + 59 × 0.025 =
// 1001.475 s.
TEST(ShieldFocusPollTimingTest, SleepsTwentyFiveMillisecondsBetweenChecks) {
  VirtualTaskLoop loop;
  auto run = std::make_shared<PollRun>();
  std::vector<double> checkTimes;
  ShieldFocusProbe probe{[] { return true; },
                         [&] {
                           checkTimes.push_back(loop.now());
                           return false;
                         }};
  spawn(loop, runPoll(probe, run));
  loop.advance(10);
  ASSERT_EQ(checkTimes.size(), 60u);
  EXPECT_DOUBLE_EQ(checkTimes.front(), 1000.0) << "the first check is made at once";
  for (std::size_t i = 1; i < checkTimes.size(); ++i) {
    EXPECT_NEAR(checkTimes[i] - checkTimes[i - 1], 0.025, 1e-9);
  }
}

// After the first failed check the poll sleeps. Cancelling ends that sleep with false inside
// runUntilIdle, with no virtual time advanced and no second check made.
TEST(ShieldFocusPollTimingTest, CancellingEndsTheSleepAtOnceWithFalse) {
  VirtualTaskLoop loop;
  auto run = std::make_shared<PollRun>();
  ShieldFocusProbe probe{[] { return true; },
                         [run] {
                           ++run->checks;
                           return false;
                         }};
  auto handle = spawn(loop, runPoll(probe, run));
  loop.runUntilIdle();
  ASSERT_EQ(run->checks, 1);
  handle.cancel();
  loop.runUntilIdle();
  ASSERT_TRUE(run->answer.has_value()) << "no virtual time had to pass";
  EXPECT_FALSE(*run->answer);
  EXPECT_EQ(run->checks, 1);
}

}  // namespace
}  // namespace quellmar
