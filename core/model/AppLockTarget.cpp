// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/AppLockTarget.h"

#include <functional>

#include "model/BlankText.h"

namespace quellmar {

bool AppLockTarget::isUsable() const {
  return processIdentifier > 0 && !isBlank(bundleIdentifier);
}

}  // namespace quellmar

std::size_t std::hash<quellmar::AppLockTarget>::operator()(
    const quellmar::AppLockTarget& target) const noexcept {
  // Identifier first, then the process identifier, mixed as boost::hash_combine does.
  std::size_t seed = std::hash<std::string>{}(target.bundleIdentifier);
  const std::size_t pid = std::hash<std::int32_t>{}(target.processIdentifier);
  seed ^= pid + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  return seed;
}
