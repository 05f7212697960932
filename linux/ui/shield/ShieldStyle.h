// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>

namespace quellmar::shieldstyle {

// The shield is always dark and opaque, whatever the desktop theme: it has to hide what is behind
// it completely and read as the same lock screen on every desktop.
inline QColor background() {
  return QColor(0x14, 0x15, 0x19);
}
inline QColor primaryText() {
  return QColor(0xF4, 0xF4, 0xF6);
}
inline QColor secondaryText() {
  return QColor(0xA3, 0xA6, 0xAF);
}
inline QColor accent() {
  return QColor(0x3D, 0x8B, 0xFD);
}

// Text styles relative to the desktop's own font size, in the proportions of the usual type ramp
// (body 13: title-2 17, callout 12, caption 10).
inline QFont scaledFont(const QFont& base, double ratio, QFont::Weight weight = QFont::Normal) {
  QFont font = base;
  if (base.pointSizeF() > 0) {
    font.setPointSizeF(base.pointSizeF() * ratio);
  } else {
    font.setPixelSize(static_cast<int>(base.pixelSize() * ratio + 0.5));
  }
  font.setWeight(weight);
  return font;
}
inline QFont title2Font(const QFont& base) {
  return scaledFont(base, 17.0 / 13.0 * 1.35, QFont::DemiBold);
}
inline QFont bodyFont(const QFont& base) {
  return scaledFont(base, 1.1);
}
inline QFont calloutFont(const QFont& base) {
  return scaledFont(base, 12.0 / 13.0 * 1.1);
}
inline QFont captionFont(const QFont& base) {
  return scaledFont(base, 10.0 / 13.0 * 1.1);
}

}  // namespace quellmar::shieldstyle
