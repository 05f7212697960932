// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

namespace quellmar::ui {

// A label that assistive technology reads as a heading, and that can take focus so that moving
// focus to it announces it.
class HeadingLabel : public QLabel {
  Q_OBJECT
 public:
  explicit HeadingLabel(const QString& text, QWidget* parent = nullptr);
  void setText(const QString& text);
};

}  // namespace quellmar::ui
