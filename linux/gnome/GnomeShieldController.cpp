// SPDX-License-Identifier: GPL-3.0-or-later
#include "gnome/GnomeShieldController.h"

#include <QJsonObject>

#include "bridge/ShellBridge.h"
#include "services/shield/ShieldTexts.h"
#include "text/QtTranslation.h"

namespace quellmar {

GnomeShieldController::GnomeShieldController(ShellBridge& bridge) : bridge_(bridge) {
  // Button reports are ignored while the shield is down, so a report arriving after dismiss() runs
  // nothing.
  actions_ = bridge_.requested.connect([this](const BridgeReport& report) {
    if (report.kind != BridgeReport::Kind::action || !up_) {
      return;
    }
    // Run from a copy: either action may dismiss the shield, which clears the field.
    auto action = report.name == "unlock" ? authenticate_ : returnToDesktop_;
    if (action) {
      action();
    }
  });
  // A Shell that lost the extension and got it back draws the shield again.
  restarted_ = bridge_.scriptStarted.connect([this] {
    if (up_) {
      // Resent with focus false, so redrawing never asks for the keyboard; only present() and
      // bringForward() do.
      send(false);
    }
  });
}

GnomeShieldController::~GnomeShieldController() {
  // Takes the shield down in the extension and drops the callbacks when the controller goes.
  dismiss();
}

void GnomeShieldController::present(const std::string& appName, std::function<void()> authenticate,
                                    std::function<void()> returnToDesktop) {
  up_ = true;
  appName_ = appName;
  // The default message until update() supplies another; present() also resets the authenticating
  // flag.
  message_ = qtx("Confirm it\u2019s you in the system prompt to open %1.")
                 .arg(QString::fromStdString(appName))
                 .toStdString();
  isAuthenticating_ = false;
  authenticate_ = std::move(authenticate);
  returnToDesktop_ = std::move(returnToDesktop);
  // Only this first send asks for focus.
  send(true);
}

void GnomeShieldController::update(const std::string& message, bool isAuthenticating) {
  message_ = message;
  isAuthenticating_ = isAuthenticating;
  if (up_) {
    send(false);
  }
}

Task<bool> GnomeShieldController::bringForward() {
  if (!up_) {
    co_return false;
  }
  // Unlike send(), this awaits the extension's answer, so the caller learns whether the focused
  // cover took.
  co_return co_await bridge_.command(coverCommand(true));
}

void GnomeShieldController::dismiss() {
  // Cleared before the up_ check, so dismiss() releases whatever the callbacks hold even when the
  // shield is already down.
  authenticate_ = nullptr;
  returnToDesktop_ = nullptr;
  if (!up_) {
    return;
  }
  up_ = false;
  bridge_.sendDoneCommand(
      QJsonObject{{QStringLiteral("kind"), QStringLiteral("cover")}, {QStringLiteral("up"), false}},
      [](bool) {});
}

QJsonObject GnomeShieldController::coverCommand(bool focus) const {
  // ShieldTexts turns the app name, message and flag into every label the extension shows.
  const auto texts = ShieldTexts::of(QString::fromStdString(appName_),
                                     QString::fromStdString(message_), isAuthenticating_);
  return QJsonObject{
      {QStringLiteral("kind"), QStringLiteral("cover")},
      {QStringLiteral("up"), true},
      {QStringLiteral("focus"), focus},
      {QStringLiteral("authenticating"), isAuthenticating_},
      {QStringLiteral("texts"), QJsonObject{{QStringLiteral("title"), texts.title},
                                            {QStringLiteral("message"), texts.message},
                                            {QStringLiteral("status"), texts.status},
                                            {QStringLiteral("primary"), texts.primary},
                                            {QStringLiteral("back"), texts.back},
                                            {QStringLiteral("footnote"), texts.footnote}}}};
}

void GnomeShieldController::send(bool focus) {
  // Shown as soon as the extension has it; whether it took the keyboard is bringForward's to ask.
  bridge_.sendDoneCommand(coverCommand(focus), [](bool) {});
}

}  // namespace quellmar
