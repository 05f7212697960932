// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <functional>

class QPushButton;
class QWidget;

namespace quellmar::ui {

// The few typographic and colour roles the pages use, derived from the platform palette and font
// so they follow the desktop's theme.
enum class TextRole { body, callout, caption, headline, title2, title3, largeHeading };

QFont fontFor(TextRole role, QFont::Weight weight = QFont::Normal);
QColor secondaryColour(const QWidget* widget = nullptr);
QColor accentColour(const QWidget* widget = nullptr);
QColor controlBackground(const QWidget* widget = nullptr);
QColor destructiveColour();

// A label set up for one role; `secondary` draws it in the secondary colour. Wrapping labels take
// as many lines as they need.
QLabel* makeLabel(const QString& text, TextRole role, bool secondary = false, bool wrap = true,
                  QFont::Weight weight = QFont::Normal);
void setSecondary(QLabel* label);
void setTextColour(QWidget* widget, const QColor& colour);
// Runs `restyle` once the application palette has changed (the desktop's theme, or its light or
// dark preference), each time, for as long as `widget` lives: for colours a widget keeps in a style
// sheet, a pixmap or a palette of its own, which would otherwise stay those of the old palette.
void followPalette(QWidget* widget, std::function<void()> restyle);
// Sets a style sheet unless the widget has that one already (setting it again repolishes).
void restyleSheet(QWidget* widget, const QString& styleSheet);
// The prominent look of the one main action of a page or step.
void stylePrimaryButton(QPushButton* button);

}  // namespace quellmar::ui
