// SPDX-License-Identifier: GPL-3.0-or-later
#include "tasks/QtTaskLoop.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EventLoopWait.h"
#include "tasks/Task.h"

namespace quellmar {
namespace {

using testing::spinFor;
using testing::spinUntil;

// Checks that post never runs work inside the call, that queued callbacks run in the order they
// were posted, and that work posted from inside a running callback goes behind what was already
// queued: "posted by a" comes after "b" and "c", not right after "a".
TEST(QtTaskLoopTest, PostedWorkRunsLaterInOrder) {
  QtTaskLoop loop;
  std::vector<std::string> log;
  // This callback posts while the loop is running it. Its inner callback is expected last, so a
  // post made during a run joins the back of the queue and does not jump ahead.
  loop.post([&] {
    log.push_back("a");
    loop.post([&] { log.push_back("posted by a"); });
  });
  loop.post([&] { log.push_back("b"); });
  loop.post([&] { log.push_back("c"); });
  EXPECT_TRUE(log.empty()) << "post never runs inside the call";
  // spinUntil runs Qt's loop in short slices until four entries exist. It fails after its default
  // 20 s deadline, so a lost callback fails the test and does not hang it.
  ASSERT_TRUE(spinUntil([&] { return log.size() == 4; }));
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c", "posted by a"}));
}

// Timers must fire by deadline, not by start order. Cancelling the same id twice, or an id never
// issued, must do nothing. A delay of 0 s still waits for the loop.
TEST(QtTaskLoopTest, TimersFireInDeadlineOrderAndCancelledOnesNever) {
  QtTaskLoop loop;
  std::vector<std::string> log;
  loop.startTimer(0.040, [&] { log.push_back("40ms"); });
  const auto cancelled = loop.startTimer(0.010, [&] { log.push_back("cancelled"); });
  loop.startTimer(0.020, [&] { log.push_back("20ms"); });
  loop.startTimer(0.0, [&] { log.push_back("0ms"); });
  // The expected log puts "negative" after "0ms". A negative delay is therefore not ordered ahead
  // of a zero-delay timer started before it, even though its raw deadline is earlier.
  loop.startTimer(-5, [&] { log.push_back("negative"); });
  // The timer is cancelled before the loop ever runs, so the log waits for four entries and
  // "cancelled" must not be one of them.
  loop.cancelTimer(cancelled);
  loop.cancelTimer(cancelled);  // twice, and an unknown id: both ignored
  loop.cancelTimer(12345);
  EXPECT_TRUE(log.empty()) << "a timer never fires inside startTimer, even for 0 s";
  ASSERT_TRUE(spinUntil([&] { return log.size() == 4; }));
  EXPECT_EQ(log, (std::vector<std::string>{"0ms", "negative", "20ms", "40ms"}));
  // Fired timers and cancelled timers both leave no entry behind, so the count returns to zero.
  EXPECT_EQ(loop.pendingTimerCount(), 0u);
}

// Timer callbacks can change the timer set while timers are firing. At 5 ms, "first" cancels the
// 10 ms timer before it is due and starts a 0 s timer. That new timer must fire before the 30 ms
// one.
TEST(QtTaskLoopTest, TimersStartedAndCancelledFromTimerCallbacks) {
  QtTaskLoop loop;
  std::vector<std::string> log;
  // The lambda captures `later` by reference. It is assigned below, before the loop runs, so
  // "first" sees the real id when it fires at 5 ms.
  TaskLoop::TimerId later = 0;
  loop.startTimer(0.005, [&] {
    log.push_back("first");
    loop.cancelTimer(later);
    loop.startTimer(0.0, [&] { log.push_back("started by first"); });
  });
  later = loop.startTimer(0.010, [&] { log.push_back("cancelled by first"); });
  loop.startTimer(0.030, [&] { log.push_back("last"); });
  ASSERT_TRUE(spinUntil([&] { return log.size() == 3; }));
  EXPECT_EQ(log, (std::vector<std::string>{"first", "started by first", "last"}));
}

// Brackets both readings between two direct CLOCK_BOOTTIME reads, in this order: before ≤ now() ≤
// bootClockSeconds() ≤ after. Both readings therefore follow the boot clock, which keeps counting
// through suspend.
TEST(QtTaskLoopTest, NowReadsTheBootClock) {
  QtTaskLoop loop;
  auto boot = [] {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    // Joins the two parts as nanoseconds, then converts to seconds. For example, 12 s and
    // 500000000 ns give 12500000000 ns, which is 12.5.
    return static_cast<double>(ts.tv_sec * 1'000'000'000LL + ts.tv_nsec) / 1e9;
  };
  const double before = boot();
  const double now = loop.now();
  const double shared = QtTaskLoop::bootClockSeconds();
  const double after = boot();
  EXPECT_LE(before, now);
  EXPECT_LE(now, shared);
  EXPECT_LE(shared, after);
}

// Shared between the test and the coroutine through a shared_ptr, so it outlives a frame that the
// loop may destroy. `completed` stays empty until sleepFor returns. It then holds that answer:
// true when the sleep ran out, false when it was cancelled.
struct SleepResult {
  std::optional<bool> completed;
  double slept = 0;
  bool frameDestroyed = false;
};

// Marks the frame's destruction, whether the task ended or was destroyed while suspended.
struct FrameGuard {
  std::shared_ptr<SleepResult> result;
  ~FrameGuard() { result->frameDestroyed = true; }
};

// The guard is declared first, so it is destroyed last. It sets frameDestroyed whether the body
// finishes or the frame is destroyed while still suspended in sleepFor.
Task<void> sleepAndRecord(double seconds, std::shared_ptr<SleepResult> result) {
  FrameGuard guard{result};
  TaskLoop& loop = co_await currentTaskLoop();
  const double start = loop.now();
  result->completed = co_await sleepFor(seconds);
  result->slept = loop.now() - start;
}

TEST(QtTaskLoopTest, ASleepReallyEnds) {
  QtTaskLoop loop;
  auto result = std::make_shared<SleepResult>();
  spawn(loop, sleepAndRecord(0.050, result));
  ASSERT_TRUE(spinUntil([&] { return result->completed.has_value(); }));
  EXPECT_TRUE(*result->completed);
  // Elapsed loop time of at least 50 ms shows that the sleep never ends early.
  EXPECT_GE(result->slept, 0.050);
  EXPECT_EQ(loop.liveTaskCount(), 0u);
}

TEST(QtTaskLoopTest, CancellingInterruptsALongSleepAtOnce) {
  QtTaskLoop loop;
  auto result = std::make_shared<SleepResult>();
  auto handle = spawn(loop, sleepAndRecord(3600, result));
  // Waits until the task has actually started its sleep timer, so the cancel below interrupts a
  // running sleep rather than arriving before the sleep begins.
  ASSERT_TRUE(spinUntil([&] { return loop.pendingTimerCount() == 1; }));
  handle.cancel();
  EXPECT_FALSE(result->completed.has_value()) << "the task resumes from the loop, not in cancel()";
  ASSERT_TRUE(spinUntil([&] { return result->completed.has_value(); }));
  EXPECT_FALSE(*result->completed);
  // Any value far below 3600 shows that the task was resumed by the cancel and did not wait out
  // the hour.
  EXPECT_LT(result->slept, 60.0);
  EXPECT_TRUE(handle.isFinished());
  // Cancelling also removes the sleep's timer.
  EXPECT_EQ(loop.pendingTimerCount(), 0u);
}

// Destroying the loop must destroy a task frame that is still suspended, without resuming it, and
// must drop callbacks that were posted but had not run.
TEST(QtTaskLoopTest, DestroyingTheLoopDestroysSuspendedTasksAndDropsPostedWork) {
  auto result = std::make_shared<SleepResult>();
  bool postedRan = false;
  {
    QtTaskLoop loop;
    spawn(loop, sleepAndRecord(3600, result));
    ASSERT_TRUE(spinUntil([&] { return loop.pendingTimerCount() == 1; }));
    loop.post([&] { postedRan = true; });
    EXPECT_EQ(loop.liveTaskCount(), 1u);
  }
  // The frame is gone but `completed` was never set, so the task was destroyed without resuming
  // past its co_await.
  EXPECT_TRUE(result->frameDestroyed);
  EXPECT_FALSE(result->completed.has_value());
  // Runs Qt's loop for 30 ms after the loop object is gone. This shows the dropped callback does
  // not surface later through Qt.
  spinFor(std::chrono::milliseconds(30));
  EXPECT_FALSE(postedRan);
}

}  // namespace
}  // namespace quellmar
