// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>

#include "ui/Style.h"

namespace quellmar::ui {

// A text with a leading symbol, read by assistive technology as its text alone.
class SymbolLabel : public QWidget {
  Q_OBJECT
 public:
  SymbolLabel(const QString& symbol, const QString& text, TextRole role, QWidget* parent = nullptr);

  void setSymbol(const QString& symbol);
  void setText(const QString& text);
  QString symbol() const { return symbol_; }
  QString text() const { return text_->text(); }
  // Colours both the text and the symbol.
  void setColour(const QColor& colour);
  // Colours both in the secondary colour of the current palette, following its changes.
  void useSecondaryColour();
  // The same in the warning red that reads on the current palette.
  void useDestructiveColour();
  void setFontWeight(QFont::Weight weight);
  void setWrapping(bool wrap);
  QLabel* textLabel() const { return text_; }

 private:
  void updateIcon();

  QString symbol_;
  QColor colour_;
  enum class Tone { fixed, secondary, destructive };
  Tone tone_ = Tone::fixed;
  int iconSize_;
  QLabel* icon_;
  QLabel* text_;
};

}  // namespace quellmar::ui
