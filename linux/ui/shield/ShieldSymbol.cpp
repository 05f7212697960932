// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/shield/ShieldSymbol.h"

#include <QIcon>
#include <QPainter>
#include <QSvgRenderer>

namespace quellmar {
namespace {

// Quellmar's own drawings, used when the icon theme has none of the names.
constexpr const char* kLockSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">
<path fill="#000" fill-rule="evenodd" d="M12 1.6a5.4 5.4 0 0 0-5.4 5.4v3.1h-.4A2.7 2.7 0 0 0 3.5 12.8v7.5
A2.7 2.7 0 0 0 6.2 23h11.6a2.7 2.7 0 0 0 2.7-2.7v-7.5a2.7 2.7 0 0 0-2.7-2.7h-.4V7A5.4 5.4 0 0 0 12 1.6z
M8.9 7a3.1 3.1 0 0 1 6.2 0v3.1H8.9z"/></svg>)";

// A key: the owner proves who they are in the system prompt, whatever method it offers.
constexpr const char* kKeySvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"
 fill="none" stroke="#000" stroke-width="1.9" stroke-linecap="round" stroke-linejoin="round">
<circle cx="7.5" cy="12" r="4.8"/>
<circle cx="7.5" cy="12" r="1.4" fill="#000"/>
<path d="M12.3 12H22"/>
<path d="M18 12v3.6"/>
<path d="M21.2 12v2.6"/>
</svg>)";

}  // namespace

QStringList shieldSymbolThemeNames(ShieldSymbol symbol) {
  switch (symbol) {
    case ShieldSymbol::lockFill:
      return {QStringLiteral("changes-prevent-symbolic"),
              QStringLiteral("system-lock-screen-symbolic")};
    case ShieldSymbol::key:
      return {QStringLiteral("dialog-password-symbolic")};
  }
  return {};
}

QPixmap renderShieldSymbol(ShieldSymbol symbol, int size, const QColor& tint,
                           qreal devicePixelRatio) {
  const QSize pixels(qRound(size * devicePixelRatio), qRound(size * devicePixelRatio));
  QPixmap pixmap(pixels);
  pixmap.fill(Qt::transparent);
  {
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    bool drawn = false;
    for (const QString& name : shieldSymbolThemeNames(symbol)) {
      if (QIcon::hasThemeIcon(name)) {
        QIcon::fromTheme(name).paint(&painter, QRect(QPoint(0, 0), pixels));
        drawn = true;
        break;
      }
    }
    if (!drawn) {
      QSvgRenderer svg(QByteArray(symbol == ShieldSymbol::lockFill ? kLockSvg : kKeySvg));
      svg.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    }
    // Theme icons come in the theme's colours; the shield wants them all in its accent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRect(QPoint(0, 0), pixels), tint);
  }
  pixmap.setDevicePixelRatio(devicePixelRatio);
  return pixmap;
}

}  // namespace quellmar
