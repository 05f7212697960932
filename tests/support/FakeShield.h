// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "coordinator/ShieldPresenting.h"
#include "tasks/Completion.h"

namespace quellmar::testing {

// Records what the shield shows and lets the test press its two buttons.
class FakeShield final : public ShieldPresenting {
 public:
  // bringForward answers this at once; none keeps the answer until releaseBringForward().
  std::optional<bool> bringForwardAnswer = true;

  void present(const std::string& appName, std::function<void()> authenticate,
               std::function<void()> returnToDesktop) override {
    ++presentCount;
    isPresented = true;
    this->appName = appName;
    message.reset();
    authenticate_ = std::move(authenticate);
    returnToDesktop_ = std::move(returnToDesktop);
  }
  void update(const std::string& text, bool authenticating) override {
    message = text;
    isAuthenticating = authenticating;
    updates.emplace_back(text, authenticating);
  }
  Task<bool> bringForward() override {
    ++bringForwardCount;
    return awaitBringForward(state_, bringForwardAnswer);
  }
  void dismiss() override {
    ++dismissCount;
    isPresented = false;
  }

  // The shield's buttons. They only exist while the shield is presented.
  void clickUnlock() const {
    if (!isPresented) {
      throw std::logic_error("no shield to click");
    }
    authenticate_();
  }
  void clickReturnToDesktop() const {
    if (!isPresented) {
      throw std::logic_error("no shield to click");
    }
    returnToDesktop_();
  }
  // The buttons of a shield even after it was dismissed (a click racing the dismissal).
  void clickStaleUnlock() const { authenticate_(); }

  void releaseBringForward(bool ready) {
    auto waiting = std::exchange(state_->waiting, {});
    for (auto& resolve : waiting) {
      resolve(ready);
    }
  }
  std::size_t waitingBringForwardCount() const { return state_->waiting.size(); }

  bool isPresented = false;
  std::string appName;
  std::optional<std::string> message;
  bool isAuthenticating = false;
  std::vector<std::pair<std::string, bool>> updates;
  int presentCount = 0;
  int dismissCount = 0;
  int bringForwardCount = 0;

 private:
  struct State {
    std::vector<Completion<bool>::Resolver> waiting;
  };
  static Task<bool> awaitBringForward(std::shared_ptr<State> state, std::optional<bool> answer) {
    Completion<bool> ready([state, answer](Completion<bool>::Resolver resolve) {
      if (answer) {
        resolve(*answer);
      } else {
        state->waiting.push_back(resolve);
      }
    });
    const bool isReady = co_await ready;
    co_return isReady;
  }

  std::function<void()> authenticate_ = [] {};
  std::function<void()> returnToDesktop_ = [] {};
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace quellmar::testing
