// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/CheckBoxStyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>
#include <algorithm>

#include "ui/Style.h"

namespace quellmar::ui {

CheckBoxStyle::CheckBoxStyle()
    // On top of the application's own style (a proxy without one would make the platform's).
    : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

// Each box gets its own instance, parented to the box so the style is deleted with it.
void CheckBoxStyle::apply(QCheckBox* box) {
  auto* style = new CheckBoxStyle;
  style->setParent(box);
  box->setStyle(style);
}

void CheckBoxStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                  QPainter* painter, const QWidget* widget) const {
  if (element != PE_IndicatorCheckBox) {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    return;
  }
  const QPalette& palette = option->palette;
  // Partial (NoChange) counts as checked for fill and frame. It gets the accent like a checked
  // box, with a dash instead of a mark.
  const bool checked = option->state & (State_On | State_NoChange);
  const QColor accent = palette.color(QPalette::Highlight);
  // save() and restore() keep the opacity, pens and brushes set here from leaking into later
  // drawing on the same painter.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  if (!(option->state & State_Enabled)) {
    painter->setOpacity(0.45);
  }
  const QRectF box = QRectF(option->rect).adjusted(1, 1, -1, -1);
  // Sizes scale with the box. Example: an 18 px indicator rect gives a 16 px box, a 3.2 px corner
  // radius and a mark pen of max(1.5, 2) = 2 px.
  const qreal radius = box.width() / 5;
  painter->setPen(QPen(checked ? accent : controlBoundaryColour(palette), 1.5));
  painter->setBrush(checked ? accent : palette.color(QPalette::Base));
  painter->drawRoundedRect(box, radius, radius);
  painter->setPen(QPen(Qt::white, std::max<qreal>(1.5, box.width() / 8), Qt::SolidLine,
                       Qt::RoundCap, Qt::RoundJoin));
  painter->setBrush(Qt::NoBrush);
  if (option->state & State_On) {
    QPainterPath mark;
    mark.moveTo(box.left() + box.width() * 0.24, box.top() + box.height() * 0.52);
    mark.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.70);
    mark.lineTo(box.left() + box.width() * 0.76, box.top() + box.height() * 0.32);
    painter->drawPath(mark);
  } else if (option->state & State_NoChange) {
    painter->drawLine(QPointF(box.left() + box.width() * 0.28, box.center().y()),
                      QPointF(box.right() - box.width() * 0.28, box.center().y()));
  }
  // The ring appears only when focus arrived by keyboard, so clicking a box does not draw it.
  if ((option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange)) {
    QColor ring = accent;
    ring.setAlphaF(0.5f);
    painter->setPen(QPen(ring, 2));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(box.adjusted(-1.5, -1.5, 1.5, 1.5), radius + 1.5, radius + 1.5);
  }
  painter->restore();
}

}  // namespace quellmar::ui
