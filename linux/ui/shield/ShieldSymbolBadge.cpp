// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/shield/ShieldSymbolBadge.h"

#include <QPainter>
#include <QVariantAnimation>

#include "ui/shield/ShieldStyle.h"

namespace quellmar {
namespace {
// A 32-point symbol, as pixels at the usual 96 dpi, fits the badge with an even margin.
constexpr int kSymbolSide = 38;
// Alpha of the accent-coloured circle behind the symbol, so it reads as a faint tint rather than a
// solid disc on the dark shield.
constexpr qreal kCircleOpacity = 0.08;
}  // namespace

ShieldSymbolBadge::ShieldSymbolBadge(bool reduceMotion, QWidget* parent)
    : QWidget(parent), reduceMotion_(reduceMotion), fade_(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("shieldSymbol"));
  setFixedSize(kSide, kSide);
  fade_->setDuration(kFadeMilliseconds);
  fade_->setEasingCurve(QEasingCurve::OutCubic);
  fade_->setStartValue(0.0);
  fade_->setEndValue(1.0);
  // Each animation step stores progress_ and repaints, and paintEvent blends the two symbols by it
  // across the 160 ms.
  connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    progress_ = value.toReal();
    update();
  });
}

void ShieldSymbolBadge::setSymbol(ShieldSymbol symbol) {
  if (symbol == symbol_) {
    return;
  }
  // Stopping a running fade first means a change mid-fade restarts at 0 with the newest pair, and
  // the symbol that was fading out disappears at once.
  previous_ = symbol_;
  symbol_ = symbol;
  fade_->stop();
  // With reduced motion the new symbol shows at full strength immediately and the animation never
  // starts.
  if (reduceMotion_) {
    progress_ = 1.0;
  } else {
    progress_ = 0.0;
    fade_->start();
  }
  update();
}

bool ShieldSymbolBadge::isAnimating() const {
  return fade_->state() == QAbstractAnimation::Running;
}

QPixmap ShieldSymbolBadge::pixmapFor(ShieldSymbol symbol) const {
  const qreal ratio = devicePixelRatioF();
  // Pixmaps are rendered for the widget's device pixel ratio, so a move to a screen with another
  // ratio drops both renderings; cacheRatio_ starts at 0, so the first call always renders.
  if (ratio != cacheRatio_) {
    cache_[0] = cache_[1] = QPixmap();
    cacheRatio_ = ratio;
  }
  // Slot 0 holds the lock and slot 1 the key; each is rendered once per ratio, on first use.
  QPixmap& cached = cache_[symbol == ShieldSymbol::lockFill ? 0 : 1];
  if (cached.isNull()) {
    cached = renderShieldSymbol(symbol, kSymbolSide, shieldstyle::accent(), ratio);
  }
  return cached;
}

void ShieldSymbolBadge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor circle = shieldstyle::accent();
  circle.setAlphaF(kCircleOpacity);
  painter.setPen(Qt::NoPen);
  painter.setBrush(circle);
  painter.drawEllipse(rect());

  // Centred in the badge: (76 − 38) / 2 = 19 pixels of margin on each side.
  const QRect symbolRect((kSide - kSymbolSide) / 2, (kSide - kSymbolSide) / 2, kSymbolSide,
                         kSymbolSide);
  // The previous symbol gets the remaining opacity and is skipped once the fade ends; at progress
  // 0.25 the old symbol draws at 0.75 and the new one at 0.25.
  if (progress_ < 1.0) {
    painter.setOpacity(1.0 - progress_);
    painter.drawPixmap(symbolRect, pixmapFor(previous_));
  }
  painter.setOpacity(progress_);
  painter.drawPixmap(symbolRect, pixmapFor(symbol_));
}

}  // namespace quellmar
