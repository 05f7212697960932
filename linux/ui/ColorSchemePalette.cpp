// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ColorSchemePalette.h"

#include <QApplication>
#include <utility>

#include "ui/AppIconThemeAppearance.h"

namespace quellmar::ui {

namespace {

void setAllGroups(QPalette& palette, QPalette::ColorRole role, const QColor& colour) {
  palette.setColor(QPalette::Active, role, colour);
  palette.setColor(QPalette::Inactive, role, colour);
  palette.setColor(QPalette::Disabled, role, colour);
}

QColor withAlpha(QColor colour, float alpha) {
  colour.setAlphaF(alpha);
  return colour;
}

// The palette as a whole: surfaces, text and the disabled look, for the given ink and paper.
QPalette derived(const QPalette& from, const QColor& window, const QColor& base,
                 const QColor& alternate, const QColor& button, const QColor& text,
                 const QColor& highlight, const QColor& link) {
  QPalette p(from);
  for (auto role : {QPalette::Window, QPalette::Button}) {
    setAllGroups(p, role, role == QPalette::Window ? window : button);
  }
  setAllGroups(p, QPalette::Base, base);
  setAllGroups(p, QPalette::AlternateBase, alternate);
  setAllGroups(p, QPalette::ToolTipBase, base);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                    QPalette::ToolTipText, QPalette::BrightText}) {
    setAllGroups(p, role, text);
  }
  const QColor muted = QColor::fromRgbF(text.redF() * 0.45f + window.redF() * 0.55f,
                                        text.greenF() * 0.45f + window.greenF() * 0.55f,
                                        text.blueF() * 0.45f + window.blueF() * 0.55f);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    p.setColor(QPalette::Disabled, role, muted);
  }
  setAllGroups(p, QPalette::PlaceholderText, muted);
  setAllGroups(p, QPalette::Highlight, highlight);
  p.setColor(QPalette::Disabled, QPalette::Highlight, withAlpha(highlight, 0.5f));
  setAllGroups(p, QPalette::HighlightedText, Qt::white);
  setAllGroups(p, QPalette::Link, link);
  setAllGroups(p, QPalette::LinkVisited, link.darker(115));
  // The bevel shades of the classic styles, from paper toward ink.
  const bool dark = window.lightness() < text.lightness();
  setAllGroups(p, QPalette::Light, dark ? button.lighter(150) : Qt::white);
  setAllGroups(p, QPalette::Midlight, dark ? button.lighter(125) : button.lighter(110));
  setAllGroups(p, QPalette::Mid, dark ? button.darker(130) : button.darker(130));
  setAllGroups(p, QPalette::Dark, dark ? button.darker(160) : button.darker(160));
  setAllGroups(p, QPalette::Shadow, QColor(0, 0, 0));
  return p;
}

}  // namespace

bool ColorSchemePalette::isDark(const QPalette& palette) {
  return palette.color(QPalette::Window).lightness() <
         palette.color(QPalette::WindowText).lightness();
}

QPalette ColorSchemePalette::darkVariant(const QPalette& from) {
  QColor accent = from.color(QPalette::Active, QPalette::Highlight);
  // An accent chosen for white paper is too deep on dark paper: lift it until it reads.
  while (accent.lightness() < 110) {
    accent = QColor(accent.lighter(118).rgb());
  }
  return derived(from, QColor(0x24, 0x24, 0x24), QColor(0x1e, 0x1e, 0x1e), QColor(0x2a, 0x2a, 0x2a),
                 QColor(0x33, 0x33, 0x33), QColor(0xf2, 0xf2, 0xf2), accent, accent.lighter(135));
}

QPalette ColorSchemePalette::lightVariant(const QPalette& from) {
  QColor accent = from.color(QPalette::Active, QPalette::Highlight);
  while (accent.lightness() > 150) {
    accent = QColor(accent.darker(118).rgb());
  }
  return derived(from, QColor(0xef, 0xef, 0xef), QColor(0xff, 0xff, 0xff), QColor(0xf5, 0xf5, 0xf5),
                 QColor(0xf6, 0xf6, 0xf6), QColor(0x1c, 0x1c, 0x1c), accent, accent.darker(115));
}

ColorSchemePalette::ColorSchemePalette(AppearanceMonitor& appearance, QObject* parent)
    : QObject(parent), appearance_(appearance) {}

ColorSchemePalette& ColorSchemePalette::shared() {
  // Kept for the life of the process, like the palette it sets.
  static auto* palette = new ColorSchemePalette(AppearanceMonitor::shared());
  return *palette;
}

void ColorSchemePalette::start() {
  if (std::exchange(started_, true)) {
    return;
  }
  desktop_ = QApplication::palette();
  // Palette changes reach the monitor first; the portal's answer arrives later on its own.
  connect(&appearance_, &AppearanceMonitor::changed, this, &ColorSchemePalette::update);
  update();
}

void ColorSchemePalette::update() {
  if (applying_) {
    return;
  }
  if (applied_ == Applied::desktop) {
    // While the desktop's palette is in use, any change of it is the desktop's palette now.
    desktop_ = QApplication::palette();
  }
  const auto scheme = appearance_.portalColorScheme();
  Applied wanted = Applied::desktop;
  if (scheme == 1u && !isDark(desktop_)) {
    wanted = Applied::dark;
  } else if (scheme == 2u && isDark(desktop_)) {
    wanted = Applied::light;
  }
  if (wanted == applied_) {
    return;
  }
  applied_ = wanted;
  switch (wanted) {
    case Applied::desktop:
      variant_ = desktop_;
      break;
    case Applied::dark:
      variant_ = darkVariant(desktop_);
      break;
    case Applied::light:
      variant_ = lightVariant(desktop_);
      break;
  }
  applying_ = true;
  QApplication::setPalette(variant_);
  applying_ = false;
}

}  // namespace quellmar::ui
