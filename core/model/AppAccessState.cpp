// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/AppAccessState.h"

#include <algorithm>
#include <cmath>

namespace quellmar {

namespace {
// Beyond about a week the exact count stops meaning anything to the reader.
constexpr double kMaximumMinutesShown = 10000;
}  // namespace

bool operator==(const AppAccessState& a, const AppAccessState& b) {
  if (a.kind_ != b.kind_) {
    return false;
  }
  return a.kind_ != AppAccessState::Kind::untilDeadline || a.deadline_ == b.deadline_;
}

std::string AppAccessState::label(double now) const {
  switch (kind_) {
    case Kind::protectionOff:
      return "Protection off";
    case Kind::locked:
      return "Locked";
    case Kind::authenticating:
      return "Authenticating\u2026";
    case Kind::opening:
      return "Opening\u2026";
    case Kind::untilLeave:
      return "Unlocked until you leave";
    case Kind::untilManualLock:
      return "Unlocked until you lock it";
    case Kind::afterLeaving:
      return "Unlocked \u00b7 locks 5 min after leaving";
    case Kind::untilDeadline:
      break;
  }
  if (!std::isfinite(now) || !std::isfinite(deadline_) || !(deadline_ > now)) {
    return "Locked";
  }
  // The difference of two finite numbers can still overflow; the cap below absorbs that.
  const double minutes = (deadline_ - now) / 60;
  if (minutes <= 1) {
    return "Unlocked \u00b7 less than 1 min left";
  }
  const auto shown = static_cast<long long>(std::min(kMaximumMinutesShown, std::ceil(minutes)));
  return "Unlocked \u00b7 " + std::to_string(shown) + " min left";
}

}  // namespace quellmar
