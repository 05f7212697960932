// SPDX-License-Identifier: GPL-3.0-or-later
#include "tasks/VirtualTaskLoop.h"

#include <cmath>

namespace quellmar {

// Clearing afterwards drops leftover posted work and timers without running them.
VirtualTaskLoop::~VirtualTaskLoop() {
  destroyRemainingTasks();
  queue_.clear();
  timers_.clear();
}

void VirtualTaskLoop::post(std::function<void()> fn) {
  queue_.push_back(std::move(fn));
}

// Timers are keyed by (deadline, id), so equal deadlines fire in start order. A negative, NaN or
// infinite delay becomes 0.
TaskLoop::TimerId VirtualTaskLoop::startTimer(double seconds, std::function<void()> fn) {
  const TimerId id = nextId_++;
  const double delay = std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
  timers_.emplace(std::make_pair(now_ + delay, id), std::move(fn));
  return id;
}

// The map is ordered by deadline first, so finding an id takes a linear scan; an id that is not
// found changes nothing.
void VirtualTaskLoop::cancelTimer(TimerId id) {
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->first.second == id) {
      timers_.erase(it);
      return;
    }
  }
}

// Posted work drains before each due timer, so work that a timer posts runs before the next timer
// fires.
void VirtualTaskLoop::runUntilIdle() {
  for (;;) {
    if (!queue_.empty()) {
      auto fn = std::move(queue_.front());
      queue_.pop_front();
      fn();
      continue;
    }
    auto due = timers_.begin();
    if (due != timers_.end() && due->first.first <= now_) {
      auto fn = std::move(due->second);
      timers_.erase(due);
      fn();
      continue;
    }
    return;
  }
}

// From 1000 with timers at 1002 and 1005, advance(4) moves the clock to 1002 to fire the first,
// then ends at 1004 with the second still pending.
void VirtualTaskLoop::advance(double seconds) {
  const double target = now_ + seconds;
  runUntilIdle();
  while (!timers_.empty() && timers_.begin()->first.first <= target) {
    now_ = std::max(now_, timers_.begin()->first.first);
    runUntilIdle();
  }
  now_ = target;
  runUntilIdle();
}

}  // namespace quellmar
