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

constexpr const char* kFingerprintSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"
 fill="none" stroke="#000" stroke-width="1.7" stroke-linecap="round" stroke-linejoin="round">
<path d="M5.6 5.2A9 9 0 0 1 18.4 5.2"/>
<path d="M3.6 10.4A8.6 8.6 0 0 1 20.4 10.4"/>
<path d="M5.2 18.2c-.6-1.8-.9-3.6-.7-5.4"/>
<path d="M18.8 19.1c.7-2.2 1-4.3.9-6.3"/>
<path d="M7.3 13.2a4.7 4.7 0 0 1 9.4 0c0 3-.4 5.7-1.3 8"/>
<path d="M8.7 21.2c-.9-2-1.4-4.7-1.4-8"/>
<path d="M12 13.3c0 3.3-.5 6.2-1.6 8.5"/>
<path d="M13.7 16.6c-.2 1.7-.6 3.3-1.2 4.8"/>
</svg>)";

}  // namespace

QStringList shieldSymbolThemeNames(ShieldSymbol symbol) {
  switch (symbol) {
    case ShieldSymbol::lockFill:
      return {QStringLiteral("changes-prevent-symbolic"),
              QStringLiteral("system-lock-screen-symbolic")};
    case ShieldSymbol::touchID:
      return {QStringLiteral("auth-fingerprint-symbolic"), QStringLiteral("fingerprint-symbolic")};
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
      QSvgRenderer svg(QByteArray(symbol == ShieldSymbol::lockFill ? kLockSvg : kFingerprintSvg));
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
