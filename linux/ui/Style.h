// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QString>
#include <functional>
#include <initializer_list>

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
// Warnings and errors: a red that reads on the widget's (or the application's) surfaces.
QColor destructiveColour(const QWidget* widget = nullptr);

// Contrast the way WCAG 2 measures it: text needs 4.5:1 against what is behind it (AA), the
// boundary of a control and the marks that show its state need 3:1.
inline constexpr double kTextContrast = 4.5;
inline constexpr double kControlContrast = 3.0;
// The contrast ratio of two opaque colours, from 1 (none) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);
// `colour`, made lighter (on dark surfaces) or darker (on light ones), keeping its hue, until it
// has `ratio` against each of `surfaces`; as it is when it has already.
QColor withContrast(const QColor& colour, std::initializer_list<QColor> surfaces, double ratio);

// The colours above for a palette: what a label on the window or on a card (the base colour)
// is drawn in.
QColor secondaryColour(const QPalette& palette);
QColor destructiveColour(const QPalette& palette);
// The outline of a control that is off (a switch's track, a check box's frame): 3:1 against the
// window and the cards.
QColor controlBoundaryColour(const QPalette& palette);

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
