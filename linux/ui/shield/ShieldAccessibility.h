// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/shield/ShieldTextLabel.h"

namespace quellmar {

// The shield's title, announced as a heading.
class ShieldTitleLabel final : public ShieldTextLabel {
  Q_OBJECT
 public:
  using ShieldTextLabel::ShieldTextLabel;
};

// Teaches Qt's accessibility layer the shield's roles: the title is a heading, the status line is
// one static text with its own label, and the symbol badge is decoration that readers skip.
// Safe to call more than once.
void installShieldAccessibility();

}  // namespace quellmar
