// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/SymbolIcon.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>

#include <memory>

// Resources in a static library are only linked in when something refers to them.
static void initSymbolResources() {
  // The lambda runs only on the first call, so the bundled symbols are registered once however
  // many entry points call this; C++ runs a static local's initializer once even when first calls
  // overlap.
  static const bool done = [] {
    Q_INIT_RESOURCE(symbols);
    return true;
  }();
  (void)done;
}

namespace quellmar::ui {
namespace {

// The symbol name goes into the path verbatim, e.g. "lock.fill" gives
// ":/quellmar/symbols/lock.fill.svg"; nothing checks that the file exists, so callers test it with
// QFile::exists.
QString resourcePath(const QString& symbol) {
  return QStringLiteral(":/quellmar/symbols/%1.svg").arg(symbol);
}

// Draws the bundled SVG as ink: dark strokes become the tint, white parts become holes. That keeps
// knock-outs (the check in a filled shield) visible on any background.
class TintedSymbolEngine final : public QIconEngine {
 public:
  TintedSymbolEngine(QString path, QColor tint, QString name = {})
      : path_(std::move(path)), tint_(tint), name_(std::move(name)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    // Renders at device pixels so edges stay sharp: at ratio 2.0 a 16×16 rect asks for a 32×32
    // pixmap, which drawPixmap then fits back into rect. With no paint device the ratio is 1.0.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawPixmap(rect, pixmapAt(rect.size() * ratio, mode, state));
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return pixmapAt(size, mode, state);
  }

  // The copy carries path, tint and name, so a copied QIcon keeps its colour and its theme name.
  QIconEngine* clone() const override { return new TintedSymbolEngine(path_, tint_, name_); }
  QString key() const override { return QStringLiteral("quellmar-symbol"); }
  // Empty unless panelSymbolIcon found a theme icon of that name; hosts that load icons by name
  // read it from here.
  QString iconName() override { return name_; }

 private:
  // An invalid tint is resolved from the application palette at each paint, so an icon built
  // without a tint follows palette changes without being rebuilt. Disabled multiplies the alpha by
  // 0.38, e.g. an opaque 255 becomes about 97.
  QColor colour(QIcon::Mode mode) const {
    QColor c = tint_;
    if (!c.isValid()) {
      const QPalette palette = QApplication::palette();
      c = palette.color(QPalette::WindowText);
    }
    if (mode == QIcon::Disabled) {
      c.setAlphaF(c.alphaF() * 0.38f);
    }
    return c;
  }

  // The state is ignored: on and off draw the same pixels.
  QPixmap pixmapAt(const QSize& size, QIcon::Mode mode, QIcon::State) const {
    if (size.isEmpty()) {
      return {};
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      // The renderer and painter live in this inner scope so the painter has finished with the
      // image before it is converted and its pixels are rewritten below.
      QSvgRenderer renderer(path_);
      QPainter p(&image);
      p.setRenderHint(QPainter::Antialiasing);
      renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    // Leaves the premultiplied format so qGray reads the real colour of semi-transparent edge
    // pixels, not a colour already scaled down by alpha, and so qRgba below can store the full
    // tint RGB.
    image = image.convertToFormat(QImage::Format_ARGB32);
    const QColor c = colour(mode);
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        const QRgb px = line[x];
        // Ink is opacity times darkness. Opaque black (alpha 255, grey 0) gives 1.0 and full tint.
        // Opaque white gives 0 and a hole. An edge pixel at alpha 128 and grey 128 gives about
        // 0.50 × 0.50 = 0.25.
        const double ink = qAlpha(px) / 255.0 * (1.0 - qGray(px) / 255.0);
        // Every pixel takes the tint's RGB and only its alpha varies. The alpha is scaled by the
        // tint's own alpha, so the disabled dimming from colour() carries through.
        line[x] = qRgba(c.red(), c.green(), c.blue(), qRound(ink * c.alpha()));
      }
    }
    return QPixmap::fromImage(image);
  }

  QString path_;
  QColor tint_;
  QString name_;
};

}  // namespace

// Only the listed symbols have a theme name; for any other symbol QHash::value returns an empty
// QString.
QString freedesktopIconName(const QString& symbol) {
  // Only names whose meaning matches; symbols without a faithful match use our drawing alone.
  static const QHash<QString, QString> names = {
      {QStringLiteral("gearshape"), QStringLiteral("preferences-system")},
      {QStringLiteral("info.circle"), QStringLiteral("help-about")},
      {QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning")},
      {QStringLiteral("plus"), QStringLiteral("list-add")},
      {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh")},
      {QStringLiteral("app"), QStringLiteral("application-x-executable")},
      {QStringLiteral("desktopcomputer"), QStringLiteral("computer")},
      {QStringLiteral("lock.fill"), QStringLiteral("changes-prevent")},
      {QStringLiteral("lock.open"), QStringLiteral("changes-allow")},
  };
  return names.value(symbol);
}

QIcon bundledSymbolIcon(const QString& symbol, const QColor& tint) {
  initSymbolResources();
  const QString path = resourcePath(symbol);
  // A symbol with no bundled SVG gives a null QIcon rather than an icon that draws nothing, so
  // callers can test isNull().
  if (!QFile::exists(path)) {
    return {};
  }
  // The QIcon takes ownership of the engine.
  return QIcon(new TintedSymbolEngine(path, tint));
}

QIcon panelSymbolIcon(const QString& symbol, const QString& iconName) {
  initSymbolResources();
  const QString path = resourcePath(symbol);
  if (!QFile::exists(path)) {
    return {};
  }
  // The tint is left invalid, so the palette's text colour is used at paint time. The name is
  // attached only when the current theme has it; otherwise it stays empty and name-based hosts
  // also use these pixels.
  return QIcon(
      new TintedSymbolEngine(path, {}, QIcon::hasThemeIcon(iconName) ? iconName : QString()));
}

QIcon symbolIcon(const QString& symbol, const QColor& tint) {
  const QString themed = freedesktopIconName(symbol);
  // The generic fallback theme ("hicolor") holds application icons, not these action icons.
  if (!themed.isEmpty() && QIcon::hasThemeIcon(themed) &&
      QIcon::themeName() != QStringLiteral("hicolor")) {
    // The theme's icon is returned as it is; the tint does not apply to it.
    return QIcon::fromTheme(themed);
  }
  // This can still be null when no bundled SVG has that name.
  return bundledSymbolIcon(symbol, tint);
}

QStringList bundledSymbols() {
  initSymbolResources();
  QStringList out;
  // Each .svg file in the resource directory becomes a symbol name; chopped(4) drops the
  // extension, e.g. "plus.svg" gives "plus".
  const auto entries = QDir(QStringLiteral(":/quellmar/symbols")).entryList({"*.svg"}, QDir::Files);
  for (const QString& entry : entries) {
    out << entry.chopped(4);
  }
  return out;
}

}  // namespace quellmar::ui
