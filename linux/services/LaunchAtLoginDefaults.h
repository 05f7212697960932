// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "coordinator/SystemAuthenticating.h"
#include "services/LaunchAtLoginController.h"
#include "services/LoginItemServicing.h"

namespace quellmar {

// A launch-at-login controller on this desktop. A missing service is a SystemLoginItemService;
// a missing authenticator is a new SystemAuthenticator of the controller's own, never the
// coordinator's: a new prompt ends the one before it, so a shared authenticator would let the
// Startup toggle dismiss an unlock prompt (and the other way round).
std::shared_ptr<LaunchAtLoginController> createLaunchAtLoginController(
    std::shared_ptr<LoginItemServicing> service = nullptr,
    std::shared_ptr<SystemAuthenticating> authentication = nullptr);

}  // namespace quellmar
