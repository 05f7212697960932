// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/SymbolLabel.h"

#include <QFontMetrics>
#include <QHBoxLayout>

#include "ui/SymbolIcon.h"

namespace quellmar::ui {

// The icon is a plain QLabel holding a pixmap that updateIcon redraws whenever the symbol, the
// colour or the palette changes.
SymbolLabel::SymbolLabel(const QString& symbol, const QString& text, TextRole role, QWidget* parent)
    : QWidget(parent), symbol_(symbol), icon_(new QLabel(this)), text_(new QLabel(text, this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  text_->setFont(fontFor(role));
  text_->setTextFormat(Qt::PlainText);
  text_->setWordWrap(true);
  // The icon side is the text font's line height, e.g. 17 px gives a 17×17 icon. It is computed
  // once here, so later font changes through setFontWeight do not resize it.
  iconSize_ = QFontMetrics(text_->font()).height();
  icon_->setFixedSize(iconSize_, iconSize_);
  // The icon has no name of its own, so assistive technology reads only this widget's name, which
  // is the text.
  icon_->setAccessibleName(QString());
  // Beside the first line of text, however many lines follow.
  layout->addWidget(icon_, 0, Qt::AlignTop);
  // A one-pixel top margin lowers the symbol to line up with the glyphs of the first text line.
  icon_->setContentsMargins(0, 1, 0, 0);
  layout->addWidget(text_, 1);
  setAccessibleName(text);
  updateIcon();
  // After a palette change, a secondary or destructive tone takes its colour again from the new
  // palette, while a fixed colour is kept. The icon is redrawn in every case, so an unset colour_
  // picks up the new text colour.
  followPalette(this, [this] {
    if (tone_ != Tone::fixed) {
      colour_ = tone_ == Tone::secondary ? secondaryColour(this) : destructiveColour(this);
      setTextColour(text_, colour_);
    }
    updateIcon();
  });
}

void SymbolLabel::setSymbol(const QString& symbol) {
  if (symbol != symbol_) {
    symbol_ = symbol;
    updateIcon();
  }
}

void SymbolLabel::setText(const QString& text) {
  text_->setText(text);
  setAccessibleName(text);
}

// setColour resets tone_ to fixed, so the tone must be set after it; in the reverse order the
// label would stop following palette changes.
void SymbolLabel::useSecondaryColour() {
  setColour(secondaryColour(this));
  tone_ = Tone::secondary;
}

void SymbolLabel::useDestructiveColour() {
  setColour(destructiveColour(this));
  tone_ = Tone::destructive;
}

void SymbolLabel::setColour(const QColor& colour) {
  tone_ = Tone::fixed;
  colour_ = colour;
  setTextColour(text_, colour);
  updateIcon();
}

void SymbolLabel::setFontWeight(QFont::Weight weight) {
  QFont font = text_->font();
  font.setWeight(weight);
  text_->setFont(font);
}

void SymbolLabel::setWrapping(bool wrap) {
  text_->setWordWrap(wrap);
}

void SymbolLabel::updateIcon() {
  // The explicit colour wins; otherwise the text label's current WindowText, so symbol and text
  // match.
  const QColor tint = colour_.isValid() ? colour_ : text_->palette().color(QPalette::WindowText);
  // Quellmar's own drawing in the text's colour: a full-colour theme icon beside monochrome ones
  // would look out of place.
  QIcon icon = bundledSymbolIcon(symbol_, tint);
  // If no bundled drawing exists, symbolIcon may still find a theme icon; if both are null, the
  // label shows an empty pixmap.
  if (icon.isNull()) {
    icon = symbolIcon(symbol_, tint);
  }
  icon_->setPixmap(icon.pixmap(iconSize_, iconSize_));
}

}  // namespace quellmar::ui
