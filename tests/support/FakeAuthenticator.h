// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "coordinator/SystemAuthenticating.h"
#include "tasks/Completion.h"

namespace quellmar::testing {

// A system prompt whose answers the test hands out when it wants: right away (autoAnswer), or
// later with answer(), in any order, even after the prompt was cancelled or replaced.
class FakeAuthenticator final : public SystemAuthenticating {
 public:
  struct Prompt {
    std::string reason;
    Completion<AuthenticationOutcome>::Resolver resolve;
    bool open = true;  // not yet answered by anyone
  };

  // When set, every prompt answers this at once (true: authenticated, false: declined).
  std::optional<bool> autoAnswer;
  // When set, every prompt answers this at once; wins over autoAnswer.
  std::optional<AuthenticationOutcome> autoOutcome;
  // A real prompt answers false when dismissed; turn this off to model one that ignores the
  // dismissal and answers later (possibly true) — the coordinator must drop that answer.
  bool cancelAnswersFalse = true;

  Task<AuthenticationOutcome> authenticate(std::string reason) override {
    // The interface promises that a new prompt first cancels the previous one.
    dismissOpen();
    std::optional<AuthenticationOutcome> immediate = autoOutcome;
    if (!immediate && autoAnswer) {
      immediate = outcomeOf(*autoAnswer);
    }
    return awaitPrompt(state_, std::move(reason), immediate);
  }

  void cancelAuthentication() override {
    ++state_->cancelCount;
    dismissOpen();
  }

  // Answers the most recent prompt still open.
  void answer(bool ok) { answer(outcomeOf(ok)); }
  void answer(AuthenticationOutcome ok) {
    for (auto it = state_->prompts.rbegin(); it != state_->prompts.rend(); ++it) {
      if (it->open) {
        it->open = false;
        it->resolve(ok);
        return;
      }
    }
    throw std::logic_error("no open prompt to answer");
  }
  // Answers prompt `index` (in request order), open or not; a prompt already answered ignores it.
  void answerPrompt(std::size_t index, bool ok) {
    auto& prompt = state_->prompts.at(index);
    prompt.open = false;
    prompt.resolve(outcomeOf(ok));
  }
  void answerPromptOutcome(std::size_t index, AuthenticationOutcome ok) {
    auto& prompt = state_->prompts.at(index);
    prompt.open = false;
    prompt.resolve(ok);
  }

  const std::vector<Prompt>& prompts() const { return state_->prompts; }
  std::vector<std::string> reasons() const {
    std::vector<std::string> out;
    for (const auto& p : state_->prompts) {
      out.push_back(p.reason);
    }
    return out;
  }
  std::size_t openPromptCount() const {
    std::size_t n = 0;
    for (const auto& p : state_->prompts) {
      n += p.open ? 1 : 0;
    }
    return n;
  }
  bool hasOpenPrompt() const { return openPromptCount() > 0; }
  const std::string& lastReason() const {
    return state_->prompts.at(state_->prompts.size() - 1).reason;
  }
  int cancelCount() const { return state_->cancelCount; }

 private:
  struct State {
    std::vector<Prompt> prompts;
    int cancelCount = 0;
  };

  void dismissOpen() {
    for (auto& prompt : state_->prompts) {
      if (prompt.open) {
        prompt.open = false;
        if (cancelAnswersFalse) {
          prompt.resolve(AuthenticationOutcome::declined);
        }
      }
    }
  }

  static AuthenticationOutcome outcomeOf(bool ok) {
    return ok ? AuthenticationOutcome::authenticated : AuthenticationOutcome::declined;
  }

  static Task<AuthenticationOutcome> awaitPrompt(std::shared_ptr<State> state, std::string reason,
                                                 std::optional<AuthenticationOutcome> immediate) {
    Completion<AuthenticationOutcome> prompt(
        [state, reason, immediate](Completion<AuthenticationOutcome>::Resolver r) {
          state->prompts.push_back(Prompt{reason, r, true});
          if (immediate) {
            state->prompts.back().open = false;
            r(*immediate);
          }
        });
    const AuthenticationOutcome ok = co_await prompt;
    co_return ok;
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace quellmar::testing
