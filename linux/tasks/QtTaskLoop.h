// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

#include "tasks/TaskLoop.h"

class QObject;
class QSocketNotifier;

namespace quellmar {

// The main-thread TaskLoop of the desktop shell, driven by Qt's event loop.
//
// Timers run on CLOCK_BOOTTIME, which keeps counting while the machine is suspended: an unlock
// that expires five minutes after it was granted must not last longer because the lid was closed.
// All timers share one timerfd with an absolute deadline, re-armed to the earliest one, so a
// deadline that passed during suspend fires as soon as the machine wakes up.
class QtTaskLoop final : public TaskLoop {
 public:
  // Needs a QCoreApplication (or QApplication) on the calling thread.
  QtTaskLoop();
  ~QtTaskLoop() override;

  // Seconds of CLOCK_BOOTTIME; the same clock as bootClockSeconds().
  double now() const override;
  void post(std::function<void()> fn) override;
  TimerId startTimer(double seconds, std::function<void()> fn) override;
  void cancelTimer(TimerId id) override;

  std::size_t pendingTimerCount() const { return timers_.size(); }

  // The clock every deadline of Quellmar is measured on, for anyone who needs "now" without a loop.
  static double bootClockSeconds();

 private:
  using Key = std::pair<std::int64_t, TimerId>;  // deadline in ns, then creation order

  static std::int64_t bootClockNanoseconds();
  void fireDueTimers();
  void rearm();

  std::unique_ptr<QObject> receiver_;
  int timerFd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::map<Key, std::function<void()>> timers_;
  std::unordered_map<TimerId, std::int64_t> deadlines_;
  TimerId nextId_ = 1;
};

}  // namespace quellmar
