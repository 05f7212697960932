// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/shield/ShieldPresentation.h"

namespace quellmar {

ShieldPresentation::ShieldPresentation(QObject* parent) : QObject(parent) {}

// Every assignment notifies, like an observable property: a view that missed nothing can rely
// on having seen the last value.
void ShieldPresentation::setAppName(const QString& appName) {
  appName_ = appName;
  Q_EMIT appNameChanged();
}

void ShieldPresentation::setMessage(const QString& message) {
  message_ = message;
  Q_EMIT messageChanged();
}

void ShieldPresentation::setIsAuthenticating(bool isAuthenticating) {
  isAuthenticating_ = isAuthenticating;
  Q_EMIT isAuthenticatingChanged();
}

void ShieldPresentation::run(const std::function<void()>& action) {
  if (auto copy = action) {
    copy();
  }
}

}  // namespace quellmar
