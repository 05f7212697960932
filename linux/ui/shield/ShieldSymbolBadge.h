// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPixmap>
#include <QWidget>

#include "ui/shield/ShieldSymbol.h"

class QVariantAnimation;

namespace quellmar {

// The symbol on its tinted circle, 76 × 76. A change of symbol cross-fades (ease-out, 0.16 s)
// unless reduced motion is asked for. Purely decorative: hidden from assistive technologies.
class ShieldSymbolBadge final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSide = 76;
  static constexpr int kFadeMilliseconds = 160;

  ShieldSymbolBadge(bool reduceMotion, QWidget* parent = nullptr);

  void setSymbol(ShieldSymbol symbol);
  ShieldSymbol symbol() const { return symbol_; }
  bool isAnimating() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap pixmapFor(ShieldSymbol symbol) const;

  bool reduceMotion_;
  ShieldSymbol symbol_ = ShieldSymbol::lockFill;
  ShieldSymbol previous_ = ShieldSymbol::lockFill;
  qreal progress_ = 1.0;  // 0: previous symbol only, 1: current symbol only
  QVariantAnimation* fade_;
  mutable QPixmap cache_[2];
  mutable qreal cacheRatio_ = 0;
};

}  // namespace quellmar
