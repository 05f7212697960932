// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "coordinator/ShieldPresenting.h"
#include "util/Signal.h"

namespace quellmar {

class ShellBridge;

// The shield on GNOME: drawn by Quellmar's extension as Shell actors on every monitor, just below
// the Shell's modal dialogs, so the Shell's own authentication dialog shows above it. Quellmar
// sends what it says (its own translated texts) and follows its two buttons, which the extension
// reports; like the shield windows elsewhere, it decides nothing.
class GnomeShieldController final : public ShieldPresenting {
 public:
  // `bridge` must outlive the controller.
  explicit GnomeShieldController(ShellBridge& bridge);
  ~GnomeShieldController() override;

  void present(const std::string& appName, std::function<void()> authenticate,
               std::function<void()> returnToDesktop) override;
  void update(const std::string& message, bool isAuthenticating) override;
  // True once the extension reports the shield on every monitor with the keyboard.
  Task<bool> bringForward() override;
  void dismiss() override;

  bool isUp() const { return up_; }

 private:
  QJsonObject coverCommand(bool focus) const;
  void send(bool focus);

  ShellBridge& bridge_;
  bool up_ = false;
  std::string appName_;
  std::string message_;
  bool isAuthenticating_ = false;
  std::function<void()> authenticate_;
  std::function<void()> returnToDesktop_;
  std::optional<Connection> actions_;
  std::optional<Connection> restarted_;
};

}  // namespace quellmar
