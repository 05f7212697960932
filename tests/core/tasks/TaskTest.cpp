// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <vector>

#include "tasks/Completion.h"
#include "tasks/Task.h"
#include "tasks/VirtualTaskLoop.h"

namespace quellmar {
namespace {

// Logs the sleep's answer: true when the full time passed, false when cancellation cut it short,
// as the cancel tests below show.
Task<bool> sleepThenReport(double seconds, std::vector<std::string>& log) {
  const bool slept = co_await sleepFor(seconds);
  log.push_back(slept ? "slept" : "interrupted");
  co_return slept;
}

Task<void> parent(double seconds, std::vector<std::string>& log) {
  // The cancelled flag is read only after the child returns, so a cancel during the child's sleep
  // shows here as "cancelled" together with the child's false.
  const bool slept = co_await sleepThenReport(seconds, log);
  const bool cancelled = co_await currentTaskIsCancelled();
  log.push_back(std::string("child answered ") + (slept ? "true" : "false") +
                (cancelled ? ", cancelled" : ", running"));
}

TEST(TaskTest, StartsOnTheLoopNotInsideSpawn) {
  VirtualTaskLoop loop;
  std::vector<std::string> log;
  // spawn only queues the task; nothing runs until the loop is driven, so the log is still empty
  // here.
  auto handle = spawn(loop, parent(0, log));
  EXPECT_TRUE(log.empty());
  loop.runUntilIdle();
  EXPECT_EQ(log, (std::vector<std::string>{"slept", "child answered true, running"}));
  EXPECT_TRUE(handle.isFinished());
  EXPECT_EQ(loop.liveTaskCount(), 0u);
}

TEST(TaskTest, SleepRunsOnTheVirtualClock) {
  VirtualTaskLoop loop(0);
  std::vector<std::string> log;
  spawn(loop, parent(300, log));
  // A 300-second sleep ends exactly at 300 virtual seconds: 299.999 leaves it pending, and the
  // further 0.001 wakes it.
  loop.advance(299.999);
  EXPECT_TRUE(log.empty());
  loop.advance(0.001);
  EXPECT_EQ(log.front(), "slept");
}

TEST(TaskTest, CancelInterruptsANestedSleepAtOnce) {
  VirtualTaskLoop loop;
  std::vector<std::string> log;
  auto handle = spawn(loop, parent(300, log));
  // Runs the task up to its 300-second sleep, so the cancel below hits a suspended wait.
  loop.runUntilIdle();
  handle.cancel();
  EXPECT_TRUE(log.empty()) << "the task resumes from the loop, not inside cancel()";
  loop.runUntilIdle();
  EXPECT_EQ(log, (std::vector<std::string>{"interrupted", "child answered false, cancelled"}));
  // The interrupted sleep leaves no timer behind in the loop.
  EXPECT_EQ(loop.pendingTimerCount(), 0u);
}

TEST(TaskTest, SleepAfterCancellationAnswersFalseWithoutWaiting) {
  VirtualTaskLoop loop;
  std::vector<std::string> log;
  auto handle = spawn(loop, parent(300, log));
  // Cancelled before it ever ran, the task reaches its sleep already cancelled, which answers
  // false at once instead of waiting 300 seconds.
  handle.cancel();
  loop.runUntilIdle();
  EXPECT_EQ(log.front(), "interrupted");
}

Task<void> awaitAnswer(Completion<bool>::Resolver*& resolverOut, std::vector<std::string>& log) {
  const bool answer = co_await Completion<bool>(
      [&](Completion<bool>::Resolver resolve) { resolverOut = new auto(resolve); });
  const bool cancelled = co_await currentTaskIsCancelled();
  log.push_back(std::string(answer ? "yes" : "no") + (cancelled ? " after cancel" : ""));
}

TEST(TaskTest, AnAnswerAfterCancellationIsStillDelivered) {
  VirtualTaskLoop loop;
  std::vector<std::string> log;
  Completion<bool>::Resolver* resolver = nullptr;
  auto handle = spawn(loop, awaitAnswer(resolver, log));
  loop.runUntilIdle();
  ASSERT_NE(resolver, nullptr);
  handle.cancel();
  loop.runUntilIdle();
  EXPECT_TRUE(log.empty()) << "cancellation does not end a wait for a service's answer";
  (*resolver)(true);
  (*resolver)(false);  // only the first answer counts
  EXPECT_TRUE(log.empty()) << "the answer is delivered from the loop";
  // Only now does the task resume, with the first answer, true, and it sees itself cancelled.
  loop.runUntilIdle();
  EXPECT_EQ(log, (std::vector<std::string>{"yes after cancel"}));
  delete resolver;
}

TEST(TaskTest, SuspendedTasksAreDestroyedWithTheLoopAndLateAnswersAreHarmless) {
  std::vector<std::string> log;
  Completion<bool>::Resolver* resolver = nullptr;
  {
    VirtualTaskLoop loop;
    spawn(loop, awaitAnswer(resolver, log));
    spawn(loop, parent(60, log));
    loop.runUntilIdle();
    // Both tasks are suspended, one waiting for an answer and one sleeping 60 seconds; leaving the
    // scope destroys the loop with them.
    EXPECT_EQ(loop.liveTaskCount(), 2u);
  }
  (*resolver)(true);
  // Resolving after the loop is gone resumes nothing, so the log stays empty.
  EXPECT_TRUE(log.empty());
  delete resolver;
}

}  // namespace
}  // namespace quellmar
