// SPDX-License-Identifier: GPL-3.0-or-later
#include "kwin/KWinEnforcement.h"

#include "kwin/KWinBridge.h"
#include "text/QtTranslation.h"

namespace quellmar {

KWinEnforcement kwinEnforcement(const KWinBridge& bridge) {
  if (!bridge.kwinOwner()) {
    return KWinEnforcement::noKWin;
  }
  if (!bridge.isScriptConnected()) {
    return KWinEnforcement::noScript;
  }
  // Before its first list the script minimizes nothing. A newer list on its way does not undo
  // the one in force: the script keeps enforcing the last one it acknowledged.
  if (bridge.acknowledgedGeneration() == 0) {
    return KWinEnforcement::awaitingList;
  }
  return KWinEnforcement::enforcing;
}

std::optional<QString> kwinEnforcementProblem(KWinEnforcement enforcement) {
  switch (enforcement) {
    case KWinEnforcement::noKWin:
      return qtx("Protection is not working: KWin is not running");
    case KWinEnforcement::noScript:
      return qtx("Protection is not working: Quellmar’s KWin script is not running");
    case KWinEnforcement::awaitingList:
      return qtx("Protection is starting: waiting for Quellmar’s KWin script");
    case KWinEnforcement::enforcing:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace quellmar
