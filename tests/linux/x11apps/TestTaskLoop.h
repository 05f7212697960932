// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include "tasks/QtTaskLoop.h"
#include "tasks/TaskLoop.h"

namespace quellmar::testing {

// The shell's own Qt-driven loop, counting the timers it is asked for, so that a test can see
// that a cancelled task stopped polling.
class TestTaskLoop final : public TaskLoop {
 public:
  ~TestTaskLoop() override { destroyRemainingTasks(); }

  double now() const override { return loop_.now(); }
  void post(std::function<void()> fn) override { loop_.post(std::move(fn)); }
  TimerId startTimer(double seconds, std::function<void()> fn) override {
    ++timersStarted_;
    return loop_.startTimer(seconds, std::move(fn));
  }
  void cancelTimer(TimerId id) override { loop_.cancelTimer(id); }

  int timersStarted() const { return timersStarted_; }

 private:
  QtTaskLoop loop_;
  int timersStarted_ = 0;
};

}  // namespace quellmar::testing
