// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/AccessibleRole.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace quellmar::ui {
namespace {

constexpr const char* kRoleProperty = "quellmarAccessibleRole";

// Interface for widgets tagged with kRoleProperty: the role comes from the tag, and a checkable
// button has its checked state remapped to suit that role.
class RoleAccessible final : public QAccessibleWidget {
 public:
  RoleAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    if (auto* button = qobject_cast<QAbstractButton*>(widget()); button && button->isCheckable()) {
      // A tab reports selectable and selected from isChecked. Every other role reports checkable
      // and checked, so a checked radio choice is read as checked.
      if (role() == QAccessible::PageTab) {
        state.selectable = true;
        state.selected = button->isChecked();
      } else {
        state.checkable = true;
        state.checked = button->isChecked();
      }
    }
    return state;
  }

  QStringList actionNames() const override {
    QStringList names = QAccessibleWidget::actionNames();
    if (qobject_cast<QAbstractButton*>(widget())) {
      // Press is put ahead of the base class's actions, and doAction below answers it with a click
      // on the button.
      names.prepend(pressAction());
    }
    return names;
  }

  void doAction(const QString& actionName) override {
    auto* button = qobject_cast<QAbstractButton*>(widget());
    if (button && actionName == pressAction()) {
      button->click();
      return;
    }
    QAccessibleWidget::doAction(actionName);
  }
};

// Consulted for every object once installed. It returns null for non-widgets and untagged widgets,
// so Qt builds its usual interface for them.
QAccessibleInterface* roleFactory(const QString&, QObject* object) {
  if (!object || !object->isWidgetType()) {
    return nullptr;
  }
  const QVariant role = object->property(kRoleProperty);
  if (!role.isValid()) {
    return nullptr;
  }
  return new RoleAccessible(static_cast<QWidget*>(object),
                            static_cast<QAccessible::Role>(role.toInt()));
}

}  // namespace

void setAccessibleRole(QWidget* widget, QAccessible::Role role) {
  // The static initialiser installs the factory exactly once per process, on the first call,
  // before any widget has been tagged.
  static const bool installed = [] {
    QAccessible::installFactory(roleFactory);
    return true;
  }();
  (void)installed;
  // The role is stored as an int property; roleFactory reads it back and casts it to
  // QAccessible::Role.
  widget->setProperty(kRoleProperty, static_cast<int>(role));
  // Qt makes (and keeps) an interface as soon as a widget reports its first change, often while
  // it is being built, before this role was known; the next query makes it again with the role.
  if (QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(widget)) {
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
  }
}

}  // namespace quellmar::ui
