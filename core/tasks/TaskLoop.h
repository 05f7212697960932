// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <coroutine>
#include <cstdint>
#include <functional>
#include <unordered_set>

namespace quellmar {

// The one main-thread loop that every asynchronous step of Quellmar runs on, together with the
// clock those steps share. The desktop shell drives it from the toolkit's event loop; tests drive
// a virtual one by hand, so a five-minute expiry takes no real time.
class TaskLoop {
 public:
  using TimerId = std::uint64_t;

  TaskLoop() = default;
  TaskLoop(const TaskLoop&) = delete;
  TaskLoop& operator=(const TaskLoop&) = delete;
  virtual ~TaskLoop();

  // Seconds on a monotonic clock that keeps counting while the machine is suspended, so that
  // an unlock deadline is not stretched by sleep.
  virtual double now() const = 0;

  // Runs fn on the loop once the current work has returned; never inside this call.
  virtual void post(std::function<void()> fn) = 0;

  // Runs fn once, `seconds` from now on the clock above. Never inside this call, even for 0.
  virtual TimerId startTimer(double seconds, std::function<void()> fn) = 0;

  // Forgets a timer that has not fired yet; unknown or fired ids are ignored.
  virtual void cancelTimer(TimerId id) = 0;

  // Root tasks that are suspended belong to the loop, so that none leaks when the loop goes.
  void adopt(std::coroutine_handle<> root);
  void release(std::coroutine_handle<> root);
  std::size_t liveTaskCount() const { return roots_.size(); }

 protected:
  // Subclasses call this first in their destructor, while their timers and queue still exist:
  // destroying a suspended task cancels its timer through the virtual interface.
  void destroyRemainingTasks();

 private:
  std::unordered_set<void*> roots_;
};

}  // namespace quellmar
