// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/AppRelockRule.h"
#include "text/Translation.h"

#include <functional>
#include <string_view>

namespace quellmar {

// These strings are what relockRuleFromRawValue matches and what the hash is computed from, so
// changing one changes both parsing and hashing. A value outside the enumerators maps to "never".
std::string_view rawValue(AppRelockRule rule) {
  switch (rule) {
    case AppRelockRule::whenYouLeave:
      return "whenYouLeave";
    case AppRelockRule::fiveMinutesAfterUnlock:
      return "fiveMinutesAfterUnlock";
    case AppRelockRule::fifteenMinutesAfterUnlock:
      return "fifteenMinutesAfterUnlock";
    case AppRelockRule::fiveMinutesAfterLeaving:
      return "fiveMinutesAfterLeaving";
    case AppRelockRule::never:
      return "never";
  }
  return "never";  // unreachable for valid enumerators
}

// Tries each of the five rules in turn and needs an exact, case-sensitive match. Any other text
// gives nullopt rather than a default rule.
std::optional<AppRelockRule> relockRuleFromRawValue(std::string_view raw) {
  for (const auto rule : {AppRelockRule::whenYouLeave, AppRelockRule::fiveMinutesAfterUnlock,
                          AppRelockRule::fifteenMinutesAfterUnlock,
                          AppRelockRule::fiveMinutesAfterLeaving, AppRelockRule::never}) {
    if (rawValue(rule) == raw) {
      return rule;
    }
  }
  return std::nullopt;
}

std::string_view title(AppRelockRule rule) {
  switch (rule) {
    case AppRelockRule::whenYouLeave:
      return txView("When you leave");
    case AppRelockRule::fiveMinutesAfterUnlock:
      return txView("5 min after unlocking");
    case AppRelockRule::fifteenMinutesAfterUnlock:
      return txView("15 min after unlocking");
    case AppRelockRule::fiveMinutesAfterLeaving:
      return txView("5 min after leaving (legacy)");
    case AppRelockRule::never:
      return txView("Never");
  }
  return txView("Never");
}

std::string_view detail(AppRelockRule rule) {
  switch (rule) {
    case AppRelockRule::whenYouLeave:
      return txView("Lock as soon as you switch to another app.");
    case AppRelockRule::fiveMinutesAfterUnlock:
      return txView("Stay unlocked for five minutes after authentication.");
    case AppRelockRule::fifteenMinutesAfterUnlock:
      return txView("Stay unlocked for fifteen minutes after authentication.");
    case AppRelockRule::fiveMinutesAfterLeaving:
      return txView("Your saved legacy away-delay rule.");
    case AppRelockRule::never:
      return txView("Stay unlocked until manual or session locking.");
  }
  return txView("Stay unlocked until manual or session locking.");
}

// Durations are in seconds: 300 is 5 × 60 and 900 is 15 × 60. Only the two "after unlocking" rules
// have one. fiveMinutesAfterLeaving, despite its name, has no duration here.
std::optional<double> timedDuration(AppRelockRule rule) {
  switch (rule) {
    case AppRelockRule::fiveMinutesAfterUnlock:
      return 300.0;
    case AppRelockRule::fifteenMinutesAfterUnlock:
      return 900.0;
    case AppRelockRule::whenYouLeave:
    case AppRelockRule::fiveMinutesAfterLeaving:
    case AppRelockRule::never:
      return std::nullopt;
  }
  return std::nullopt;
}

// True for exactly fiveMinutesAfterUnlock and fifteenMinutesAfterUnlock.
bool isTimed(AppRelockRule rule) {
  return timedDuration(rule).has_value();
}

}  // namespace quellmar

// Hashes the raw string, so equal rules always hash equal and the hash follows the stored form.
std::size_t std::hash<quellmar::AppRelockRule>::operator()(
    quellmar::AppRelockRule rule) const noexcept {
  return std::hash<std::string_view>{}(quellmar::rawValue(rule));
}
