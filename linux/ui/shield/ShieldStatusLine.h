// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QWidget>

class QVariantAnimation;

namespace quellmar {

// The line under the texts: "Protected by Quellmar", or a small spinning indicator and
// "Waiting for the system" while the prompt is open. Drawn as one widget so that assistive
// technologies read it as a single element with one label.
class ShieldStatusLine final : public QWidget {
  Q_OBJECT
 public:
  ShieldStatusLine(bool reduceMotion, QWidget* parent = nullptr);

  void setAuthenticating(bool isAuthenticating);
  QString visibleText() const;
  bool showsProgressIndicator() const { return isAuthenticating_ && !reduceMotion_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void updateSpinner();

  bool reduceMotion_;
  bool isAuthenticating_ = false;
  qreal angle_ = 0;
  QVariantAnimation* spin_;
};

}  // namespace quellmar
