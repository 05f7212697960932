// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "coordinator/AuthenticationOutcome.h"
#include "coordinator/AuthenticationPurpose.h"
#include "tasks/Task.h"
#include "util/Signal.h"

namespace quellmar {

// The system's own owner-authentication prompt. Quellmar only ever learns yes or no.
class SystemAuthenticating {
 public:
  virtual ~SystemAuthenticating() = default;
  // `authenticated` only for a successful authentication; a new call first cancels a previous one.
  virtual Task<AuthenticationOutcome> authenticate(AuthenticationRequest request) = 0;
  // Dismisses a prompt that is up; its authenticate() then answers `declined`.
  virtual void cancelAuthentication() = 0;

  // Something that decides whether anyone can be asked may have changed: the authentication
  // service appeared on the bus, or it reports a change such as an agent registering. It says
  // nothing certain, so a reason given earlier for not asking is only withdrawn, not replaced;
  // the next request finds out again.
  Signal<> availabilityMayHaveChanged;
};

}  // namespace quellmar
