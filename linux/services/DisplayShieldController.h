// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <memory>
#include <vector>

#include "coordinator/ShieldPresenting.h"

namespace quellmar {

class ShieldPanel;
class ShieldPresentation;

// The shield over every screen while a locked app waits for authentication: one ShieldPanel per
// screen, all showing the one ShieldPresentation. It decides nothing; it shows what the
// coordinator tells it and forwards the two buttons to the coordinator's actions.
// Main thread only; needs a QApplication.
class DisplayShieldController final : public ShieldPresenting {
 public:
  DisplayShieldController();
  ~DisplayShieldController() override;
  DisplayShieldController(const DisplayShieldController&) = delete;
  DisplayShieldController& operator=(const DisplayShieldController&) = delete;

  void present(const std::string& appName, std::function<void()> authenticate,
               std::function<void()> returnToDesktop) override;
  void update(const std::string& message, bool isAuthenticating) override;
  Task<bool> bringForward() override;
  void dismiss() override;

  // The panels on screen, in the order of the screens; empty while no shield is shown.
  const std::vector<ShieldPanel*>& panels() const;
  ShieldPresentation& presentation() const;

  // What bringForward's task holds weakly, so that it outlives neither the controller nor a
  // dismissed panel.
  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quellmar
