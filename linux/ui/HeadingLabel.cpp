// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/HeadingLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace quellmar::ui {
namespace {

// Gives `HeadingLabel` instances an accessible interface with the Heading role. Returning nullptr
// for every other class leaves Qt's default interfaces in place.
QAccessibleInterface* headingFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("quellmar::ui::HeadingLabel") && object &&
      object->isWidgetType()) {
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Heading);
  }
  return nullptr;
}

}  // namespace

HeadingLabel::HeadingLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  // The function-local static installs the factory once per process, on the first heading
  // constructed, however many follow.
  static const bool installed = [] {
    QAccessible::installFactory(headingFactory);
    return true;
  }();
  (void)installed;
  // A heading is read, not visited: it takes no Tab stop.
  setFocusPolicy(Qt::NoFocus);
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  setText(text);
}

void HeadingLabel::setText(const QString& text) {
  QLabel::setText(text);
  // Keeps the accessible name equal to the visible text on every change.
  setAccessibleName(text);
}

}  // namespace quellmar::ui
