// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "text/QtTranslation.h"

namespace quellmar {

// What every shield panel shows, shared by all of them. The controller writes it; the views
// follow its change signals. The two actions are the coordinator's, forwarded untouched.
class ShieldPresentation final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString appName READ appName NOTIFY appNameChanged)
  Q_PROPERTY(QString message READ message NOTIFY messageChanged)
  Q_PROPERTY(bool isAuthenticating READ isAuthenticating NOTIFY isAuthenticatingChanged)

 public:
  static constexpr const char* kInitialAppName = txNoop("App");
  // Shown through qtx().
  static constexpr const char* kInitialMessage =
      txNoop("Confirm it\u2019s you in the system prompt to continue.");

  explicit ShieldPresentation(QObject* parent = nullptr);

  const QString& appName() const { return appName_; }
  const QString& message() const { return message_; }
  bool isAuthenticating() const { return isAuthenticating_; }

  void setAppName(const QString& appName);
  void setMessage(const QString& message);
  void setIsAuthenticating(bool isAuthenticating);

  // Called by the unlock button and by "Back to Quellmar"; either may be unset.
  std::function<void()> authenticate;
  std::function<void()> returnToDesktop;

  // Runs an action from a copy: the action may well dismiss the shield, which clears the field
  // it was called through.
  static void run(const std::function<void()>& action);

 Q_SIGNALS:
  void appNameChanged();
  void messageChanged();
  void isAuthenticatingChanged();

 private:
  QString appName_ = qtx(kInitialAppName);
  QString message_ = qtx(kInitialMessage);
  bool isAuthenticating_ = false;
};

}  // namespace quellmar
