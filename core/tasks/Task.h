// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cassert>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "tasks/TaskLoop.h"

namespace quellmar {

// What a running task and everything it awaits share: the loop it runs on and whether it was
// cancelled. A child task awaited by a parent runs in the parent's context, so cancelling the
// parent is seen by the child's own checks and interrupts the child's sleeps.
struct TaskContext {
  TaskLoop* loop = nullptr;
  bool cancelled = false;
  bool finished = false;
  // Set while the task is suspended in a sleep: cancelling wakes it at once instead of at the end.
  std::function<void()> onCancel;
};

template <typename T>
class Task;

namespace task_detail {

struct PromiseBase {
  std::shared_ptr<TaskContext> context;
  std::coroutine_handle<> continuation;
  bool isRoot = false;

  std::suspend_always initial_suspend() noexcept { return {}; }

  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <typename Promise>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> self) noexcept {
      PromiseBase& promise = self.promise();
      if (!promise.isRoot) {
        return promise.continuation ? promise.continuation : std::noop_coroutine();
      }
      // A root task owns itself: nobody awaits it, so it frees its frame when it ends.
      auto context = std::move(promise.context);
      context->finished = true;
      context->onCancel = nullptr;
      context->loop->release(self);
      self.destroy();
      return std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }

  // An exception escaping a task is a programming error. Ending the process is the safe outcome:
  // a half-finished unlock step must never be resumed in an unknown state.
  void unhandled_exception() noexcept { std::terminate(); }
};

template <typename T>
struct Promise : PromiseBase {
  std::optional<T> value;
  Task<T> get_return_object() noexcept;
  template <typename U>
  void return_value(U&& v) {
    value.emplace(std::forward<U>(v));
  }
};

template <>
struct Promise<void> : PromiseBase {
  Task<void> get_return_object() noexcept;
  void return_void() noexcept {}
};

}  // namespace task_detail

// A lazily started coroutine that runs on a TaskLoop. Await it from another Task, or hand it to
// spawn() to run it as a root task that can be cancelled through its TaskHandle.
template <typename T = void>
class [[nodiscard]] Task {
 public:
  using promise_type = task_detail::Promise<T>;
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle handle) : handle_(handle) {}
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { reset(); }

  bool await_ready() const noexcept { return false; }

  template <typename ParentPromise>
  std::coroutine_handle<> await_suspend(std::coroutine_handle<ParentPromise> parent) noexcept {
    assert(handle_ && "a Task can be awaited once");
    auto& promise = handle_.promise();
    promise.context = parent.promise().context;
    promise.continuation = parent;
    return handle_;
  }

  T await_resume() {
    if constexpr (!std::is_void_v<T>) {
      return std::move(*handle_.promise().value);
    }
  }

  // Hands the frame over; used by spawn().
  Handle release() noexcept { return std::exchange(handle_, {}); }

 private:
  void reset() {
    if (handle_) {
      handle_.destroy();
      handle_ = {};
    }
  }
  Handle handle_;
};

namespace task_detail {
template <typename T>
Task<T> Promise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() noexcept {
  return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}
}  // namespace task_detail

// The caller's view of a root task. Dropping the handle does not stop the task.
class TaskHandle {
 public:
  TaskHandle() = default;
  explicit TaskHandle(std::shared_ptr<TaskContext> context) : context_(std::move(context)) {}

  // From now on every cancellation check of the task answers true, and a sleep it is in ends
  // at once (answering false). Answers it is awaiting from services are still delivered.
  void cancel() const {
    if (!context_ || context_->cancelled) {
      return;
    }
    context_->cancelled = true;
    if (auto wake = std::exchange(context_->onCancel, nullptr)) {
      wake();
    }
  }
  bool isCancelled() const { return context_ && context_->cancelled; }
  bool isFinished() const { return !context_ || context_->finished; }
  bool operator==(const TaskHandle& other) const { return context_ == other.context_; }

 private:
  std::shared_ptr<TaskContext> context_;
};

// Starts `task` on `loop` as a root task. Its body begins on the loop after the caller returns,
// never inside this call, so the caller can store the handle before the task looks at anything.
inline TaskHandle spawn(TaskLoop& loop, Task<void> task) {
  auto handle = task.release();
  auto context = std::make_shared<TaskContext>();
  context->loop = &loop;
  auto& promise = handle.promise();
  promise.context = context;
  promise.isRoot = true;
  loop.adopt(handle);
  std::weak_ptr<TaskContext> weak = context;
  loop.post([handle, weak] {
    // The frame is gone only if the loop destroyed it, and then this never runs; the weak
    // pointer guards against a loop that is torn down in an unusual order.
    if (!weak.expired()) {
      handle.resume();
    }
  });
  return TaskHandle(std::move(context));
}

// `co_await currentTaskIsCancelled()` answers whether the running task has been cancelled.
struct currentTaskIsCancelled {
  std::shared_ptr<TaskContext> context;
  bool await_ready() const noexcept { return false; }
  template <typename Promise>
  bool await_suspend(std::coroutine_handle<Promise> self) noexcept {
    context = self.promise().context;
    return false;  // never actually suspends
  }
  bool await_resume() const noexcept { return context && context->cancelled; }
};

// `co_await currentTaskLoop()` gives the loop the running task runs on.
struct currentTaskLoop {
  TaskLoop* loop = nullptr;
  bool await_ready() const noexcept { return false; }
  template <typename Promise>
  bool await_suspend(std::coroutine_handle<Promise> self) noexcept {
    loop = self.promise().context->loop;
    return false;
  }
  TaskLoop& await_resume() const noexcept { return *loop; }
};

// `co_await sleepFor(seconds)` sleeps on the loop's clock. Answers true when the whole time
// passed, false when the task was (or already is) cancelled; cancellation ends it at once.
class sleepFor {
 public:
  explicit sleepFor(double seconds) : seconds_(seconds) {}
  sleepFor(const sleepFor&) = delete;
  sleepFor& operator=(const sleepFor&) = delete;
  ~sleepFor() { disarm(); }

  bool await_ready() const noexcept { return false; }

  template <typename Promise>
  bool await_suspend(std::coroutine_handle<Promise> self) {
    context_ = self.promise().context;
    if (context_->cancelled) {
      completed_ = false;
      return false;
    }
    TaskLoop* loop = context_->loop;
    armed_ = true;
    timer_ = loop->startTimer(seconds_, [this, self] {
      armed_ = false;
      context_->onCancel = nullptr;
      completed_ = true;
      self.resume();
    });
    context_->onCancel = [this, self, loop] {
      loop->cancelTimer(timer_);
      armed_ = false;
      completed_ = false;
      // Resume from the loop, not from inside whoever called cancel().
      loop->post([self] { self.resume(); });
    };
    return true;
  }

  bool await_resume() const noexcept { return completed_; }

 private:
  void disarm() {
    if (armed_ && context_) {
      context_->loop->cancelTimer(timer_);
      context_->onCancel = nullptr;
      armed_ = false;
    }
  }

  double seconds_;
  std::shared_ptr<TaskContext> context_;
  TaskLoop::TimerId timer_ = 0;
  bool armed_ = false;
  bool completed_ = false;
};

}  // namespace quellmar
