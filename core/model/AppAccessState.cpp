// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/AppAccessState.h"
#include "text/Translation.h"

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
      return tx("Protection off");
    case Kind::locked:
      return tx("Locked");
    case Kind::authenticating:
      return tx("Authenticating\u2026");
    case Kind::opening:
      return tx("Opening\u2026");
    case Kind::untilLeave:
      return tx("Unlocked until you leave");
    case Kind::untilManualLock:
      return tx("Unlocked until you lock it");
    case Kind::afterLeaving:
      return tx("Unlocked \u00b7 locks 5 min after leaving");
    case Kind::untilDeadline:
      break;
  }
  if (!std::isfinite(now) || !std::isfinite(deadline_) || !(deadline_ > now)) {
    return tx("Locked");
  }
  // The difference of two finite numbers can still overflow; the cap below absorbs that.
  const double minutes = (deadline_ - now) / 60;
  if (minutes <= 1) {
    return tx("Unlocked \u00b7 less than 1 min left");
  }
  const auto shown = static_cast<long long>(std::min(kMaximumMinutesShown, std::ceil(minutes)));
  const std::string count = std::to_string(shown);
  // TRANSLATORS: {count} is a number of minutes, at least 2.
  return fillText(ntx("Unlocked \u00b7 {count} min left", "Unlocked \u00b7 {count} min left",
                      static_cast<unsigned long>(shown)),
                  {{"count", count}});
}

}  // namespace quellmar
