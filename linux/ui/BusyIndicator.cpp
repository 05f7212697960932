// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/BusyIndicator.h"

#include <QPainter>

#include "text/QtTranslation.h"
#include "ui/Style.h"

namespace quellmar::ui {

// Each 60 ms tick moves the arc 30 degrees, so a turn takes 12 ticks (720 ms) and angle_ stays in
// 0..330. The timer runs only between showEvent and hideEvent.
BusyIndicator::BusyIndicator(int diameter, QWidget* parent) : QWidget(parent) {
  setFixedSize(diameter, diameter);
  setAccessibleName(qtx("In progress"));
  timer_.setInterval(60);
  connect(&timer_, &QTimer::timeout, this, [this] {
    angle_ = (angle_ + 30) % 360;
    update();
  });
}

void BusyIndicator::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
  QColor track = secondaryColour(this);
  track.setAlphaF(0.25f);
  p.setPen(QPen(track, 2));
  p.drawEllipse(r);
  p.setPen(QPen(secondaryColour(this), 2, Qt::SolidLine, Qt::RoundCap));
  // Qt arc angles are in sixteenths of a degree, counter-clockwise positive. Negating angle_
  // therefore turns the 100-degree arc clockwise.
  p.drawArc(r, -angle_ * 16, 100 * 16);
}

void BusyIndicator::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  timer_.start();
}

void BusyIndicator::hideEvent(QHideEvent* event) {
  timer_.stop();
  QWidget::hideEvent(event);
}

}  // namespace quellmar::ui
