// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProxyStyle>

class QCheckBox;

namespace quellmar::ui {

// Draws a check box's box from the palette: a frame in the control boundary colour (3:1 against
// the window and the cards), the accent with a white check mark once checked. Styles that shade
// the frame from the window colour draw it nearly invisible on a dark window. Everything else is
// the application style's.
class CheckBoxStyle final : public QProxyStyle {
  Q_OBJECT
 public:
  CheckBoxStyle();
  // Gives `box` a style of this kind, owned by the box.
  static void apply(QCheckBox* box);

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

}  // namespace quellmar::ui
