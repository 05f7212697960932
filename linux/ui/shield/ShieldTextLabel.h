// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

namespace quellmar {

// A wrapped text of the shield, centred in its column and at most its maximum width wide. A plain
// QLabel placed with an alignment is measured at the layout's whole width but shown at its own
// preferred, narrower one, and then loses its last lines. This label prefers its maximum width
// (or all the room there is, when that is less) and measures its height at the width it is
// actually given, so the layout gives it every line its text needs.
class ShieldTextLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;

  QSize sizeHint() const override;
  int heightForWidth(int width) const override;
};

}  // namespace quellmar
