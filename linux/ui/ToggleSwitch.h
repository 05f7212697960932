// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>

namespace quellmar::ui {

// An on/off switch drawn as a sliding knob; behaves as a checkable button (Space toggles it,
// assistive technology sees a check box with the accessible name).
class ToggleSwitch : public QAbstractButton {
  Q_OBJECT
 public:
  explicit ToggleSwitch(QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace quellmar::ui
