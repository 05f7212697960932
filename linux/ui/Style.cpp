// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Style.h"

#include <QApplication>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

namespace quellmar::ui {

QFont fontFor(TextRole role, QFont::Weight weight) {
  QFont font = QApplication::font();
  const qreal base = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
  qreal size = base;
  switch (role) {
    case TextRole::body:
      break;
    case TextRole::callout:
      size = base * 0.95;
      break;
    case TextRole::caption:
      size = base * 0.85;
      break;
    case TextRole::headline:
      size = base * 1.05;
      if (weight == QFont::Normal) {
        weight = QFont::DemiBold;
      }
      break;
    case TextRole::title3:
      size = base * 1.3;
      break;
    case TextRole::title2:
      size = base * 1.55;
      break;
    case TextRole::largeHeading:
      size = base * 2.1;
      break;
  }
  font.setPointSizeF(size);
  font.setWeight(weight);
  return font;
}

QColor secondaryColour(const QWidget* widget) {
  const QPalette palette = widget ? widget->palette() : QApplication::palette();
  QColor text = palette.color(QPalette::WindowText);
  const QColor window = palette.color(QPalette::Window);
  // Mix toward the background rather than using alpha, so text stays crisp on any surface.
  return QColor::fromRgbF(text.redF() * 0.58f + window.redF() * 0.42f,
                          text.greenF() * 0.58f + window.greenF() * 0.42f,
                          text.blueF() * 0.58f + window.blueF() * 0.42f);
}

QColor accentColour(const QWidget* widget) {
  const QPalette palette = widget ? widget->palette() : QApplication::palette();
  return palette.color(QPalette::Highlight);
}

QColor controlBackground(const QWidget* widget) {
  const QPalette palette = widget ? widget->palette() : QApplication::palette();
  return palette.color(QPalette::Base);
}

QColor destructiveColour() {
  return QColor(0xc0, 0x1c, 0x28);
}

void setTextColour(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, colour);
  palette.setColor(QPalette::Text, colour);
  widget->setPalette(palette);
}

void setSecondary(QLabel* label) {
  setTextColour(label, secondaryColour(label));
}

namespace {
// The accent washed halfway into the window colour.
QColor mutedAccent(const QWidget* widget) {
  const QColor accent = accentColour(widget);
  const QColor window = widget->palette().color(QPalette::Window);
  return QColor((accent.red() + window.red()) / 2, (accent.green() + window.green()) / 2,
                (accent.blue() + window.blue()) / 2);
}
}  // namespace

void stylePrimaryButton(QPushButton* button) {
  button->setMinimumHeight(32);
  button->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                     " padding: 6px 18px; font-weight: 600; }"
                     "QPushButton:hover { background: %2; }"
                     "QPushButton:focus { outline: none; border: 2px solid %3; }"
                     // Still a button while it waits: its own shape in a muted accent.
                     "QPushButton:disabled { background: %4; color: %5; }")
          .arg(accentColour(button).name(), accentColour(button).lighter(110).name(),
               accentColour(button).darker(130).name(), mutedAccent(button).name(),
               QColor(255, 255, 255, 200).name(QColor::HexArgb)));
}

QLabel* makeLabel(const QString& text, TextRole role, bool secondary, bool wrap,
                  QFont::Weight weight) {
  auto* label = new QLabel(text);
  label->setFont(fontFor(role, weight));
  label->setWordWrap(wrap);
  label->setTextFormat(Qt::PlainText);
  if (secondary) {
    setSecondary(label);
  }
  return label;
}

}  // namespace quellmar::ui
