// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace quellmar {

// Quellmar's own identifier on this platform: its desktop-file ID.
inline constexpr std::string_view kOwnBundleIdentifier = "io.quellmar.Quellmar.desktop";

// The applications that may never be locked, compared exactly.
const std::unordered_set<std::string>& unsupportedBundleIdentifiers();

bool isSupportedBundleIdentifier(std::string_view bundleIdentifier,
                                 std::optional<std::string_view> ownBundleIdentifier);

}  // namespace quellmar
