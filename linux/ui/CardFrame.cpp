// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/CardFrame.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/Style.h"

namespace quellmar::ui {

CardFrame::CardFrame(QWidget* parent, qreal radius) : QFrame(parent), radius_(radius) {
  setFrameShape(QFrame::NoFrame);
  setAttribute(Qt::WA_StyledBackground, false);
}

void CardFrame::setFill(const QColor& colour) {
  fill_ = colour;
  update();
}

// The half-pixel inset puts the one-pixel outline on pixel centres, so antialiasing keeps it
// sharp. A valid fill_ replaces both the background and the edge. Otherwise the card gets the
// control background with a window-text edge at 10% alpha.
void CardFrame::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
  if (fill_.isValid()) {
    p.fillPath(path, fill_);
    return;
  }
  p.fillPath(path, controlBackground(this));
  QColor edge = palette().color(QPalette::WindowText);
  edge.setAlphaF(0.10f);
  p.setPen(QPen(edge, 1));
  p.drawPath(path);
}

Divider::Divider(int leadingInset, QWidget* parent) : QWidget(parent), inset_(leadingInset) {
  setFixedHeight(1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QColor c = palette().color(QPalette::WindowText);
  c.setAlphaF(0.12f);
  // In right-to-left layouts the inset moves to the right. Example: width 200 and inset 16 fill x
  // 0..184 instead of 16..200.
  const int start = layoutDirection() == Qt::RightToLeft ? 0 : inset_;
  const int end = layoutDirection() == Qt::RightToLeft ? width() - inset_ : width();
  p.fillRect(QRect(start, 0, end - start, 1), c);
}

}  // namespace quellmar::ui
