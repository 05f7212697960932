// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/shield/ShieldFocusPoll.h"

namespace quellmar {

// At most 60 checks with 59 sleeps of 25 ms between them, about 1.5 s, before the poll gives up
// and answers false.
Task<bool> awaitShieldFocus(ShieldFocusProbe probe) {
  int successesInARow = 0;
  for (int check = 1; check <= kShieldFocusMaxChecks; ++check) {
    if (check > 1) {
      if (!co_await sleepFor(kShieldFocusPollInterval)) {
        co_return false;
      }
      // This runs after each sleep and before the next probe, so a dismissed panel or a cancelled
      // task ends the wait without counting another success.
      if (co_await currentTaskIsCancelled() || !probe.isStillShown()) {
        co_return false;
      }
    }
    successesInARow = probe.isKeyInActiveApp() ? successesInARow + 1 : 0;
    if (successesInARow >= 2) {
      co_return true;
    }
  }
  co_return false;
}

}  // namespace quellmar
