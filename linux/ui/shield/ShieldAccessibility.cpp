// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/shield/ShieldAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace quellmar {
namespace {

// Reports the title with the heading role, with its name read from the label's current text, so a
// changed title is announced with its new wording.
class HeadingAccessible final : public QAccessibleWidget {
 public:
  explicit HeadingAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::Heading) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) {
      return static_cast<QLabel*>(widget())->text();
    }
    return QAccessibleWidget::text(t);
  }
};

class DecorationAccessible final : public QAccessibleWidget {
 public:
  explicit DecorationAccessible(QWidget* widget)
      : QAccessibleWidget(widget, QAccessible::Graphic) {}
  // Marked invisible and unfocusable, so screen readers pass over the symbol badge.
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.invisible = true;
    s.focusable = false;
    return s;
  }
};

// Matches on the namespaced class name Qt passes in. Qt tries the object's own class before its
// base classes, so ShieldTitleLabel is matched before ShieldTextLabel. Returning null leaves every
// other widget to Qt's default interfaces.
QAccessibleInterface* shieldAccessibleFactory(const QString& className, QObject* object) {
  if (!object || !object->isWidgetType()) {
    return nullptr;
  }
  auto* widget = static_cast<QWidget*>(object);
  if (className == QLatin1String("quellmar::ShieldTitleLabel")) {
    return new HeadingAccessible(static_cast<QLabel*>(widget));
  }
  if (className == QLatin1String("quellmar::ShieldStatusLine")) {
    // The status line becomes one static text whose name is the accessible name that
    // ShieldStatusLine sets.
    return new QAccessibleWidget(widget, QAccessible::StaticText);
  }
  if (className == QLatin1String("quellmar::ShieldSymbolBadge")) {
    return new DecorationAccessible(widget);
  }
  return nullptr;
}

}  // namespace

void installShieldAccessibility() {
  // The static initializer makes repeated calls install the factory only once.
  static const bool installed = [] {
    QAccessible::installFactory(shieldAccessibleFactory);
    return true;
  }();
  (void)installed;
}

}  // namespace quellmar
