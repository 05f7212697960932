// SPDX-License-Identifier: GPL-3.0-or-later
#include "notifications/LockedAppOfProcess.h"

namespace quellmar {

std::optional<std::string> lockedAppOfProcess(
    std::int32_t pid, const std::vector<AppLockTarget>& running, const LockedApplications& locked,
    const std::function<std::optional<std::int32_t>(std::int32_t)>& parentOf) {
  // Deep enough for a launcher script and its helpers; a loop in a bad answer ends here too.
  constexpr int kMaxDepth = 32;
  std::optional<std::int32_t> current = pid;
  for (int depth = 0; current && *current > 1 && depth < kMaxDepth; ++depth) {
    for (const auto& target : running) {
      if (target.processIdentifier == *current) {
        if (locked.isLocked(target)) {
          return target.bundleIdentifier;
        }
        return std::nullopt;
      }
    }
    current = parentOf(*current);
  }
  return std::nullopt;
}

}  // namespace quellmar
