// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ColorSchemePalette.h"

#include <QApplication>
#include <utility>

#include "ui/AppIconThemeAppearance.h"
#include "ui/Style.h"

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
  // Placeholder text is still text to read, unlike the disabled kind.
  setAllGroups(p, QPalette::PlaceholderText, withContrast(muted, {window, base}, kTextContrast));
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

namespace {

// The desktop's accent, in the same hue, as deep as white text on it needs (a selected row, the
// main button, a checked box) and as light as a control in it needs to stand out from the
// `surfaces` (a switch that is on, a selected tab). Both can hold for every hue on the paper
// below: on light paper the first implies the second, on dark paper the second is reached from
// below and stops well before the first fails.
QColor readableAccent(const QColor& accent, std::initializer_list<QColor> surfaces) {
  const QColor deep = withContrast(accent, {QColor(Qt::white)}, kTextContrast);
  return withContrast(deep, surfaces, kControlContrast);
}

}  // namespace

QPalette ColorSchemePalette::darkVariant(const QPalette& from) {
  const QColor window(0x24, 0x24, 0x24);
  const QColor base(0x1e, 0x1e, 0x1e);
  const QColor alternate(0x2a, 0x2a, 0x2a);
  const QColor accent =
      readableAccent(from.color(QPalette::Active, QPalette::Highlight), {window, base, alternate});
  const QColor link = withContrast(accent.lighter(135), {window, base, alternate}, kTextContrast);
  return derived(from, window, base, alternate, QColor(0x33, 0x33, 0x33), QColor(0xf2, 0xf2, 0xf2),
                 accent, link);
}

QPalette ColorSchemePalette::lightVariant(const QPalette& from) {
  const QColor window(0xef, 0xef, 0xef);
  const QColor base(0xff, 0xff, 0xff);
  const QColor alternate(0xf5, 0xf5, 0xf5);
  const QColor accent =
      readableAccent(from.color(QPalette::Active, QPalette::Highlight), {window, base, alternate});
  const QColor link = withContrast(accent.darker(115), {window, base, alternate}, kTextContrast);
  return derived(from, window, base, alternate, QColor(0xf6, 0xf6, 0xf6), QColor(0x1c, 0x1c, 0x1c),
                 accent, link);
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
