// SPDX-License-Identifier: GPL-3.0-or-later
#include "coordinator/AuthenticationPurpose.h"

#include "text/Translation.h"

namespace quellmar {

std::string AuthenticationRequest::reason() const {
  switch (purpose) {
    case AuthenticationPurpose::unlockApp:
      // TRANSLATORS: {name} is the protected app's name.
      return fillText(tx("Unlock {name} with Quellmar."), {{"name", appName}});
    case AuthenticationPurpose::turnOffProtection:
      return tx("Turn off Quellmar app protection.");
    case AuthenticationPurpose::removeApp:
      // TRANSLATORS: {name} is the protected app's name.
      return fillText(tx("Remove protection from {name}."), {{"name", appName}});
    case AuthenticationPurpose::changeAppRule:
      // TRANSLATORS: {name} is the protected app's name.
      return fillText(tx("Change when {name} locks again."), {{"name", appName}});
    case AuthenticationPurpose::changeDefaultRule:
      return tx("Change the default protection rule for new apps.");
    case AuthenticationPurpose::endLockOnEveryReturn:
      return tx("End Lock on Every Return and restore your saved relock rules.");
    case AuthenticationPurpose::quit:
      return tx("Quit Quellmar and stop protecting your apps.");
    case AuthenticationPurpose::turnOffLaunchAtLogin:
      return tx("Stop launching Quellmar automatically at login.");
  }
  // Unreachable for a valid purpose; still a sentence that asks, never an empty prompt.
  return tx("Confirm a change in Quellmar.");
}

}  // namespace quellmar
