// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/AppAccessLabel.h"

namespace quellmar::ui {

QString accessSymbol(const AppAccessState& state) {
  // All four open kinds share the open-lock symbol. The return after the switch only answers a
  // value outside the enum.
  switch (state.kind()) {
    case AppAccessState::Kind::protectionOff:
      return QStringLiteral("lock.slash");
    case AppAccessState::Kind::locked:
      return QStringLiteral("lock.fill");
    case AppAccessState::Kind::authenticating:
      return QStringLiteral("key");
    case AppAccessState::Kind::opening:
      return QStringLiteral("arrow.up.forward.app");
    case AppAccessState::Kind::untilLeave:
    case AppAccessState::Kind::untilManualLock:
    case AppAccessState::Kind::afterLeaving:
    case AppAccessState::Kind::untilDeadline:
      return QStringLiteral("lock.open");
  }
  return QStringLiteral("lock.fill");
}

AppAccessLabel::AppAccessLabel(TaskLoop& loop, std::function<double()> uptime, QWidget* parent)
    : SymbolLabel(QStringLiteral("lock.fill"), QString(), TextRole::caption, parent),
      loop_(loop),
      uptime_(std::move(uptime)) {
  // This draws the default locked state at once, which already calls uptime_, so an empty uptime
  // function fails here.
  useSecondaryColour();
  redraw();
}

AppAccessLabel::~AppAccessLabel() {
  stopTicking();
}

void AppAccessLabel::setState(const AppAccessState& state) {
  const bool wasDeadline = state_.kind() == AppAccessState::Kind::untilDeadline;
  state_ = state;
  redraw();
  const bool isDeadline = state_.kind() == AppAccessState::Kind::untilDeadline;
  // Only entering the deadline state starts ticking. Staying in it keeps the running timer, so
  // repeated setState calls don't push the next redraw back by 15 s.
  if (isDeadline && !wasDeadline) {
    scheduleTick();
  } else if (!isDeadline) {
    stopTicking();
  }
}

void AppAccessLabel::redraw() {
  setSymbol(accessSymbol(state_));
  setText(QString::fromStdString(state_.label(uptime_())));
}

void AppAccessLabel::scheduleTick() {
  stopTicking();
  timer_ = loop_.startTimer(kDeadlineRedrawSeconds, [this] {
    // The id is cleared first because this timer has already fired, so the stopTicking inside
    // scheduleTick must not cancel it.
    timer_ = 0;
    redraw();
    // A state changed away from the deadline kind between ticks ends the chain here; setState has
    // already stopped any timer in that case.
    if (state_.kind() == AppAccessState::Kind::untilDeadline) {
      scheduleTick();
    }
  });
}

void AppAccessLabel::stopTicking() {
  if (timer_ != 0) {
    loop_.cancelTimer(timer_);
    timer_ = 0;
  }
}

}  // namespace quellmar::ui
