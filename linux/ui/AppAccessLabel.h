// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include "model/AppAccessState.h"
#include "tasks/TaskLoop.h"
#include "ui/SymbolLabel.h"

namespace quellmar::ui {

// The symbol shown for each access state.
QString accessSymbol(const AppAccessState& state);

// An app's access state as text and symbol. A deadline label counts down by itself: it is
// recomputed every 15 seconds on the loop's clock with the uptime of that moment; no other
// state keeps a timer.
class AppAccessLabel : public SymbolLabel {
  Q_OBJECT
 public:
  static constexpr double kDeadlineRedrawSeconds = 15.0;

  AppAccessLabel(TaskLoop& loop, std::function<double()> uptime, QWidget* parent = nullptr);
  ~AppAccessLabel() override;

  void setState(const AppAccessState& state);
  const AppAccessState& state() const { return state_; }
  bool isCountingDown() const { return timer_ != 0; }

 private:
  void redraw();
  void scheduleTick();
  void stopTicking();

  TaskLoop& loop_;
  std::function<double()> uptime_;
  AppAccessState state_ = AppAccessState::locked();
  TaskLoop::TimerId timer_ = 0;
};

}  // namespace quellmar::ui
