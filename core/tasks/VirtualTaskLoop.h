// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <utility>

#include "tasks/TaskLoop.h"

namespace quellmar {

// A TaskLoop whose clock only moves when told to. Tests and the core's own benchmarks use it to
// run minutes of timers in microseconds, deterministically.
class VirtualTaskLoop final : public TaskLoop {
 public:
  explicit VirtualTaskLoop(double start = 1000.0) : now_(start) {}
  ~VirtualTaskLoop() override;

  double now() const override { return now_; }
  void post(std::function<void()> fn) override;
  TimerId startTimer(double seconds, std::function<void()> fn) override;
  void cancelTimer(TimerId id) override;

  // Runs posted work and timers that are already due, until nothing is left to do now.
  void runUntilIdle();
  // Moves the clock forward by `seconds`, firing each timer at its own deadline in order.
  void advance(double seconds);
  std::size_t pendingTimerCount() const { return timers_.size(); }

 private:
  double now_;
  TimerId nextId_ = 1;
  std::deque<std::function<void()>> queue_;
  std::map<std::pair<double, TimerId>, std::function<void()>> timers_;
};

}  // namespace quellmar
