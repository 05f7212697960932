// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace quellmar {

// How long a protected app stays unlocked after the owner authenticated for it.
// Declaration order matters: it is the order of the raw values in the settings file's vocabulary.
enum class AppRelockRule {
  whenYouLeave,
  fiveMinutesAfterUnlock,
  fifteenMinutesAfterUnlock,
  fiveMinutesAfterLeaving,  // legacy: kept for old settings, never offered
  never,
};

// The rules offered wherever a rule is chosen; the legacy rule is left out on purpose.
inline constexpr std::array<AppRelockRule, 4> kSelectableRelockRules = {
    AppRelockRule::whenYouLeave, AppRelockRule::fiveMinutesAfterUnlock,
    AppRelockRule::fifteenMinutesAfterUnlock, AppRelockRule::never};

std::string_view rawValue(AppRelockRule rule);
// Exact, case-sensitive match of a raw value; no trimming, no fallback.
std::optional<AppRelockRule> relockRuleFromRawValue(std::string_view raw);
std::string_view title(AppRelockRule rule);
std::string_view detail(AppRelockRule rule);
// 300 or 900 seconds for the two timed rules; none otherwise.
std::optional<double> timedDuration(AppRelockRule rule);
bool isTimed(AppRelockRule rule);

}  // namespace quellmar

template <>
struct std::hash<quellmar::AppRelockRule> {
  std::size_t operator()(quellmar::AppRelockRule rule) const noexcept;
};
