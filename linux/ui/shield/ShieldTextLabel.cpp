// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/shield/ShieldTextLabel.h"

#include <algorithm>

namespace quellmar {

QSize ShieldTextLabel::sizeHint() const {
  QSize hint = QLabel::sizeHint();
  // Only with a maximum width set does the label ask for exactly that width and for the wrapped
  // height there.
  if (maximumWidth() < QWIDGETSIZE_MAX) {
    hint.setWidth(maximumWidth());
    hint.setHeight(heightForWidth(hint.width()));
  }
  return hint;
}

int ShieldTextLabel::heightForWidth(int width) const {
  // Wider offers are clamped to the maximum, so the height matches the lines actually shown.
  return QLabel::heightForWidth(std::min(width, maximumWidth()));
}

}  // namespace quellmar
