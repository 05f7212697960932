// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/shield/ShieldTexts.h"

#include "text/QtTranslation.h"

namespace quellmar {

// The status line and the primary button both switch on isAuthenticating. For appName "Mail", the
// button reads "Unlock Mail" while idle and "Authentication in progress" while waiting.
ShieldTexts ShieldTexts::of(const QString& appName, const QString& message, bool isAuthenticating) {
  return ShieldTexts{
      qtx("%1 is locked").arg(appName),
      message,
      isAuthenticating ? qtx("Waiting for the system") : qtx("Protected by Quellmar"),
      isAuthenticating ? qtx("Authentication in progress") : qtx("Unlock %1").arg(appName),
      qtx("Back to Quellmar"),
      qtx("Your system verifies your identity. Quellmar never sees your password."),
  };
}

}  // namespace quellmar
