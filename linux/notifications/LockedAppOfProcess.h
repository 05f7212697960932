// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "coordinator/LockedApplications.h"
#include "model/AppLockTarget.h"

namespace quellmar {

// The desktop-file ID of the locked app a process belongs to: the nearest of the process and its
// ancestors that runs as one of `running` (the applications the desktop side identified, as the
// running-app controller knows them) decides, so a helper an app starts to send its
// notifications counts as the app. None when no ancestor is a known application, or the one that
// is is not locked now.
std::optional<std::string> lockedAppOfProcess(
    std::int32_t pid, const std::vector<AppLockTarget>& running, const LockedApplications& locked,
    const std::function<std::optional<std::int32_t>(std::int32_t)>& parentOf);

}  // namespace quellmar
