// SPDX-License-Identifier: GPL-3.0-or-later
#include "coordinator/AuthenticationOutcome.h"

namespace quellmar {

// Only noAuthenticationService and noAuthenticationAgent produce a message. authenticated and
// declined break out of the switch to nullopt, as does any value outside the enumerators.
std::optional<std::string> unavailableAuthenticationMessage(AuthenticationOutcome outcome) {
  switch (outcome) {
    case AuthenticationOutcome::noAuthenticationService:
      return "No authentication service is running on this system, so Quellmar cannot ask for "
             "your password. Install and start polkit.";
    case AuthenticationOutcome::noAuthenticationAgent:
      return "No authentication agent is running in this session, so Quellmar cannot ask for "
             "your password. Start your desktop's authentication agent.";
    case AuthenticationOutcome::authenticated:
    case AuthenticationOutcome::declined:
      break;
  }
  return std::nullopt;
}

}  // namespace quellmar
