// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "services/LoginItemServicing.h"

namespace quellmar::testing {

// A login item whose registration succeeds (moving the status) or fails, as set; records every
// request and every status read.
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
  static Task<Expected<void, std::string>> answer(Expected<void, std::string> result) {
    co_return result;
  }
};

}  // namespace quellmar::testing
