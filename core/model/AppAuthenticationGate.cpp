// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/AppAuthenticationGate.h"

namespace quellmar {

std::optional<AppAuthenticationAttempt> AppAuthenticationGate::begin(const AppLockTarget& target) {
  // The old attempt is withdrawn even when no new one can start, so its prompt can't unlock.
  current_.reset();
  if (!target.isUsable()) {
    return std::nullopt;
  }
  current_ = AppAuthenticationAttempt{Uuid::random(), target};
  return current_;
}

bool AppAuthenticationGate::isCurrent(const AppAuthenticationAttempt& attempt) const {
  return current_ == attempt;
}

std::optional<AppLockTarget> AppAuthenticationGate::complete(
    const AppAuthenticationAttempt& attempt, bool succeeded) {
  if (current_ != attempt) {
    return std::nullopt;
  }
  current_.reset();
  if (!succeeded) {
    return std::nullopt;
  }
  return attempt.target;
}

void AppAuthenticationGate::reset() {
  current_.reset();
}

}  // namespace quellmar
