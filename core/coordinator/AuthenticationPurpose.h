// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <string>

namespace quellmar {

// What the owner is asked to confirm. The prompt's wording and the system's own action are both
// chosen from this, never from a sentence, so a translated sentence cannot change what is asked.
enum class AuthenticationPurpose {
  unlockApp,
  turnOffProtection,
  removeApp,
  changeAppRule,
  changeDefaultRule,
  endLockOnEveryReturn,
  quit,
  turnOffLaunchAtLogin,
};

inline constexpr std::array kAllAuthenticationPurposes{
    AuthenticationPurpose::unlockApp,
    AuthenticationPurpose::turnOffProtection,
    AuthenticationPurpose::removeApp,
    AuthenticationPurpose::changeAppRule,
    AuthenticationPurpose::changeDefaultRule,
    AuthenticationPurpose::endLockOnEveryReturn,
    AuthenticationPurpose::quit,
    AuthenticationPurpose::turnOffLaunchAtLogin,
};

// One request for the owner's confirmation. `appName` is the app's display name for the
// purposes about one app (unlocking, removing, changing its rule) and empty for the others.
struct AuthenticationRequest {
  AuthenticationPurpose purpose = AuthenticationPurpose::unlockApp;
  std::string appName;

  // The reason shown to the owner, in the user's language.
  std::string reason() const;

  bool operator==(const AuthenticationRequest&) const = default;
};

}  // namespace quellmar
