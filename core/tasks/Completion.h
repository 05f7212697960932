// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "tasks/Task.h"

namespace quellmar {

// Bridges a callback-style answer (a D-Bus reply, a window manager's event) into a task:
//
//   Completion<bool> answer([weak](Completion<bool>::Resolver resolve) {
//     startSomething([resolve](bool answer) { resolve(answer); });
//   });
//   const bool ok = co_await answer;
//
// Keep the Completion in a named local as above: GCC 12 destroys a temporary one twice (a
// double free) when the task is destroyed while it waits, e.g. when the loop shuts down.
//
// The first resolve() wins; later ones are ignored. The task resumes on its loop, never inside
// resolve(). Cancelling the task does not end the wait: the answer is still delivered and the
// task decides what it is worth. A Resolver outliving the task is harmless.
//
// With GCC 12, declare the Completion as a named local and then co_await it when the start
// function is a lambda with by-value captures: a temporary inside the co_await expression gets its
// captures destroyed twice (a compiler fault, seen as heap corruption under ASan).
template <typename T>
class Completion {
  struct State {
    std::optional<T> value;
    std::coroutine_handle<> waiter;
    TaskLoop* loop = nullptr;
    bool alive = true;
  };

 public:
  class Resolver {
   public:
    explicit Resolver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void operator()(T value) const {
      if (!state_ || state_->value || !state_->alive) {
        return;
      }
      state_->value.emplace(std::move(value));
      if (state_->waiter) {
        state_->loop->post([state = state_] {
          if (state->alive && state->waiter) {
            std::exchange(state->waiter, nullptr).resume();
          }
        });
      }
    }

   private:
    std::shared_ptr<State> state_;
  };

  explicit Completion(std::function<void(Resolver)> start)
      : start_(std::move(start)), state_(std::make_shared<State>()) {}
  Completion(const Completion&) = delete;
  Completion& operator=(const Completion&) = delete;
  ~Completion() { state_->alive = false; }

  bool await_ready() const noexcept { return false; }

  template <typename Promise>
  bool await_suspend(std::coroutine_handle<Promise> self) {
    state_->loop = self.promise().context->loop;
    start_(Resolver(state_));
    if (state_->value) {
      // Answered inside start(): go on without suspending, still on the loop.
      return false;
    }
    state_->waiter = self;
    return true;
  }

  T await_resume() { return std::move(*state_->value); }

 private:
  std::function<void(Resolver)> start_;
  std::shared_ptr<State> state_;
};

}  // namespace quellmar
