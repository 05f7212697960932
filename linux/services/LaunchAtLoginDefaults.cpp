// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/LaunchAtLoginDefaults.h"

#include <utility>

#include "services/SystemAuthenticator.h"
#include "services/SystemLoginItemService.h"

namespace quellmar {

// Defaults are made on each call, so every call without an authenticator gets a fresh one; passing
// the same authenticator to several calls shares it on purpose.
std::shared_ptr<LaunchAtLoginController> createLaunchAtLoginController(
    std::shared_ptr<LoginItemServicing> service,
    std::shared_ptr<SystemAuthenticating> authentication) {
  if (!service) {
    service = std::make_shared<SystemLoginItemService>();
  }
  if (!authentication) {
    authentication = std::make_shared<SystemAuthenticator>();
  }
  // Both pointers are non-null here, whichever path filled them.
  return LaunchAtLoginController::create(std::move(service), std::move(authentication));
}

}  // namespace quellmar
