// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ToggleSwitch.h"

#include <QPainter>

#include "ui/Style.h"

namespace quellmar::ui {

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const {
  return {40, 22};
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
  const qreal r = track.height() / 2;
  const QColor on = accentColour(this);
  // Opaque and 3:1 against the window and the cards, so a switch that is off still shows its
  // outline; the white knob has 3:1 against it too.
  const QColor off = controlBoundaryColour(palette());
  QColor fill = isChecked() ? on : off;
  if (!isEnabled()) {
    fill.setAlphaF(fill.alphaF() * 0.45f);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(track, r, r);
  const qreal d = track.height() - 4;
  const qreal x = isChecked() ? track.right() - 2 - d : track.left() + 2;
  p.setBrush(isEnabled() ? QColor(Qt::white) : QColor(250, 250, 250));
  p.drawEllipse(QRectF(x, track.top() + 2, d, d));
  if (hasFocus()) {
    QColor ring = accentColour(this);
    ring.setAlphaF(0.5f);
    p.setPen(QPen(ring, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(track.adjusted(-0.5, -0.5, 0.5, 0.5), r, r);
  }
}

}  // namespace quellmar::ui
