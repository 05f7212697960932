// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "coordinator/AuthenticationOutcome.h"
#include "tasks/Task.h"

namespace quellmar {

// The system's own owner-authentication prompt. Quellmar only ever learns yes or no.
class SystemAuthenticating {
 public:
  virtual ~SystemAuthenticating() = default;
  // `authenticated` only for a successful authentication; a new call first cancels a previous one.
  virtual Task<AuthenticationOutcome> authenticate(std::string reason) = 0;
  // Dismisses a prompt that is up; its authenticate() then answers `declined`.
  virtual void cancelAuthentication() = 0;
};

}  // namespace quellmar
