// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QPixmap>
#include <QStringList>

namespace quellmar {

// The two symbols of the shield: a closed lock while the app waits, a key while the
// system prompt is open.
enum class ShieldSymbol { lockFill, key };

// Icon-theme names to try, in order, before the drawing that ships with Quellmar.
QStringList shieldSymbolThemeNames(ShieldSymbol symbol);

// The symbol as a silhouette in `tint`, `size` device-independent pixels square.
QPixmap renderShieldSymbol(ShieldSymbol symbol, int size, const QColor& tint,
                           qreal devicePixelRatio);

}  // namespace quellmar
