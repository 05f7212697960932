// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAccessible>

class QWidget;

namespace quellmar::ui {

// Announces `widget` to screen readers with `role` where its Qt class would say something else:
// a checkable push button that is really a tab or a radio choice is otherwise read as a check
// box. A button keeps its "press" action, and a tab or radio choice reports itself selected or
// checked while it is checked.
void setAccessibleRole(QWidget* widget, QAccessible::Role role);

}  // namespace quellmar::ui
