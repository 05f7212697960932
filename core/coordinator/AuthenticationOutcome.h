// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

namespace quellmar {

// How a request for the owner's authentication ended. Only `authenticated` ever lets anything
// through; the two "no…" answers mean nobody could be asked at all, which the owner must be told
// in plain words, since trying again cannot help until the system is set right.
enum class AuthenticationOutcome {
  authenticated,
  // The owner cancelled, dismissed or failed the prompt, or it was withdrawn.
  declined,
  // No authentication service (polkit authority) answers on the system bus.
  noAuthenticationService,
  // The service is there, but no authentication agent runs in this session to show a prompt.
  noAuthenticationAgent,
};

// The sentence that tells the owner why nobody could be asked; none when someone was.
std::optional<std::string> unavailableAuthenticationMessage(AuthenticationOutcome outcome);

}  // namespace quellmar
