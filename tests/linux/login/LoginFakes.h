/*
 * Test doubles for the login code. FakeAuthenticator keeps each authentication prompt open until
 * the test calls answer(). FakeLoginItemService holds a status that setEnabled moves, or leaves as
 * it is and reports failure when failure is set. Both record what they were asked, in reasons,
 * cancelCount, requests and statusReads, for tests to check.
 */
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "coordinator/SystemAuthenticating.h"
#include "services/LoginItemServicing.h"
#include "tasks/Completion.h"

namespace quellmar::testing {

// A prompt that stays up until the test answers it.
class FakeAuthenticator final : public SystemAuthenticating {
 public:
  Task<bool> authenticate(std::string reason) override {
    reasons.push_back(std::move(reason));
    return waitForAnswer(this);
  }
  void cancelAuthentication() override {
    ++cancelCount;
    answer(false);
  }
  bool isPromptUp() const { return pending_.has_value(); }
  // std::exchange empties pending_ before the resolver runs, so each prompt is resolved at most
  // once. Calling answer() with no prompt up does nothing.
  void answer(bool authenticated) {
    if (auto resolve = std::exchange(pending_, std::nullopt)) {
      (*resolve)(authenticated);
    }
  }

  std::vector<std::string> reasons;
  int cancelCount = 0;

 private:
  static Task<bool> waitForAnswer(FakeAuthenticator* self) {
    Completion<bool> prompt([self](Completion<bool>::Resolver resolve) {
      // A new prompt first refuses any prompt still open, so at most one is pending at a time.
      self->answer(false);  // one prompt at a time
      self->pending_.emplace(std::move(resolve));
    });
    co_return co_await prompt;
  }

  std::optional<Completion<bool>::Resolver> pending_;
};

// A login item whose registration succeeds (moving the status) or fails, as set.
class FakeLoginItemService final : public LoginItemServicing {
 public:
  explicit FakeLoginItemService(LoginItemStatus initial) : current(initial) {}

  LoginItemStatus status() override {
    ++statusReads;
    return current;
  }
  Task<Expected<void, std::string>> setEnabled(bool enabled) override {
    requests.push_back(enabled);
    if (failure) {
      return answer(unexpected(*failure));
    }
    current = enabled ? LoginItemStatus::enabled : LoginItemStatus::disabled;
    return answer({});
  }

  LoginItemStatus current;
  std::optional<std::string> failure;
  std::vector<bool> requests;
  int statusReads = 0;

 private:
  // Wraps an already known result in a Task, so setEnabled keeps the asynchronous signature.
  static Task<Expected<void, std::string>> answer(Expected<void, std::string> result) {
    co_return result;
  }
};

}  // namespace quellmar::testing
