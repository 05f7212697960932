// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace quellmar {

class ShieldPresentation;
class ShieldStatusLine;
class ShieldSymbolBadge;

// The content of every shield panel: symbol, title, message, status line, the two buttons and
// the footnote, centred on the shield's background. It shows `presentation` and follows its
// changes; the buttons only forward to the presentation's actions.
class AppShieldView final : public QWidget {
  Q_OBJECT
 public:
  AppShieldView(ShieldPresentation& presentation, bool reduceMotion, QWidget* parent = nullptr);

  bool reduceMotion() const { return reduceMotion_; }
  QPushButton* primaryButton() const { return primary_; }
  QPushButton* backButton() const { return back_; }

 private:
  void refresh();

  ShieldPresentation& presentation_;
  bool reduceMotion_;
  ShieldSymbolBadge* symbol_;
  QLabel* title_;
  QLabel* message_;
  ShieldStatusLine* status_;
  QPushButton* primary_;
  QPushButton* back_;
};

}  // namespace quellmar
