// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include "model/AppLockTarget.h"
#include "util/Uuid.h"

namespace quellmar {

// One request to authenticate for one target; a new random identifier every time.
struct AppAuthenticationAttempt {
  Uuid identifier;
  AppLockTarget target;

  friend bool operator==(const AppAuthenticationAttempt&,
                         const AppAuthenticationAttempt&) = default;
};

// Holds the one attempt that may be in flight, so a stale prompt can never unlock anything.
class AppAuthenticationGate {
 public:
  std::optional<AppAuthenticationAttempt> begin(const AppLockTarget& target);
  bool isCurrent(const AppAuthenticationAttempt& attempt) const;
  std::optional<AppLockTarget> complete(const AppAuthenticationAttempt& attempt, bool succeeded);
  void reset();

  const std::optional<AppAuthenticationAttempt>& current() const { return current_; }

 private:
  std::optional<AppAuthenticationAttempt> current_;
};

}  // namespace quellmar
