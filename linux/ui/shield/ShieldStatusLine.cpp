// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/shield/ShieldStatusLine.h"

#include <QFontMetrics>
#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>

#include "text/QtTranslation.h"
#include "ui/shield/ShieldStyle.h"

namespace quellmar {
namespace {
// The spinner's square side in pixels; sizeHint and paintEvent both use it.
constexpr int kIndicatorSide = 14;
constexpr int kSpacing = 8;
// One full turn every 900 ms.
constexpr int kTurnMilliseconds = 900;
// Room above and below the text, so its line is as tall as the font needs and a little more.
constexpr int kVerticalMargin = 3;
}  // namespace

ShieldStatusLine::ShieldStatusLine(bool reduceMotion, QWidget* parent)
    : QWidget(parent), reduceMotion_(reduceMotion), spin_(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("shieldStatus"));
  setFont(shieldstyle::calloutFont(font()));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // 0 to 360 degrees per loop; a loop count of -1 repeats until updateSpinner stops it.
  spin_->setStartValue(0.0);
  spin_->setEndValue(360.0);
  spin_->setDuration(kTurnMilliseconds);
  spin_->setLoopCount(-1);
  // Each animation step stores the angle and schedules a repaint.
  connect(spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    angle_ = value.toReal();
    update();
  });
  // Gives the line its initial accessible name and spinner state.
  setAuthenticating(false);
}

void ShieldStatusLine::setAuthenticating(bool isAuthenticating) {
  isAuthenticating_ = isAuthenticating;
  // The accessible name is a fuller phrase than the visible text, for screen readers.
  setAccessibleName(isAuthenticating ? qtx("Waiting for system authentication")
                                     : qtx("App remains locked"));
  // Starts or stops the spinner to match the new state.
  updateSpinner();
  update();
}

QString ShieldStatusLine::visibleText() const {
  return isAuthenticating_ ? qtx("Waiting for the system") : qtx("Protected by Quellmar");
}

QSize ShieldStatusLine::sizeHint() const {
  // The width always reserves room for the indicator. The height is the larger of 14 and the
  // font's line height, plus 3 above and below, e.g. a 17 px line gives 23.
  const int text = QFontMetrics(font()).horizontalAdvance(visibleText());
  const QFontMetrics metrics(font());
  return {text + kIndicatorSide + kSpacing,
          std::max(kIndicatorSide, metrics.height()) + 2 * kVerticalMargin};
}

void ShieldStatusLine::updateSpinner() {
  // The indicator only turns while it is on screen.
  if (showsProgressIndicator() && isVisible()) {
    if (spin_->state() != QAbstractAnimation::Running) {
      spin_->start();
    }
  } else {
    spin_->stop();
  }
}

void ShieldStatusLine::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  updateSpinner();
}

void ShieldStatusLine::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  updateSpinner();
}

void ShieldStatusLine::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QString text = visibleText();
  const QFontMetrics metrics(font());
  const int textWidth = metrics.horizontalAdvance(text);
  const bool indicator = showsProgressIndicator();
  const int total = textWidth + (indicator ? kIndicatorSide + kSpacing : 0);
  // Centres the text and indicator together, e.g. width 300 with text 150 and indicator: total
  // 172, so x = 64.
  int x = (width() - total) / 2;
  if (indicator) {
    // Inset by one pixel on each side to a 12×12 box, so the 2 px pen stays inside the 14 px
    // square.
    const QRectF box(x + 1.0, (height() - kIndicatorSide) / 2.0 + 1.0, kIndicatorSide - 2.0,
                     kIndicatorSide - 2.0);
    QColor track = shieldstyle::secondaryText();
    track.setAlphaF(0.25);
    painter.setPen(QPen(track, 2.0));
    painter.drawEllipse(box);
    painter.setPen(QPen(shieldstyle::secondaryText(), 2.0, Qt::SolidLine, Qt::RoundCap));
    // Qt arc angles are in sixteenths of a degree and positive runs counter-clockwise, so the
    // negated start moves the 100-degree arc clockwise as angle_ grows.
    painter.drawArc(box, static_cast<int>(-angle_ * 16), 100 * 16);
    x += kIndicatorSide + kSpacing;
  }
  painter.setPen(shieldstyle::secondaryText());
  // One pixel is added to the measured width so rounding cannot clip the last glyph.
  painter.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text);
}

}  // namespace quellmar
