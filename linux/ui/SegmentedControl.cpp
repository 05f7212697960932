// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/SegmentedControl.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "ui/AccessibleRole.h"
#include "ui/Style.h"

namespace quellmar::ui {

SegmentedControl::SegmentedControl(const QString& accessibleName, const QStringList& titles,
                                   QWidget* parent)
    : QWidget(parent) {
  setAccessibleName(accessibleName);
  // Read as a tab list with its tabs, not as check boxes.
  setAccessibleRole(this, QAccessible::PageTabList);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Each button's id in the group is its index in `titles`; currentIndex, setCurrentIndex and the
  // signal all use that id.
  for (int i = 0; i < titles.size(); ++i) {
    auto* button = new QPushButton(titles[i], this);
    button->setCheckable(true);
    button->setAccessibleName(titles[i]);
    setAccessibleRole(button, QAccessible::PageTab);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setMinimumWidth(120);
    group_.addButton(button, i);
    layout->addWidget(button);
  }
  layout->addStretch(1);
  // Styled only after every button exists, since each one's corner rounding depends on whether it
  // is first or last.
  restyle();
  followPalette(this, [this] { restyle(); });
  // Not an exclusive group: Qt lets Tab reach only the checked button of one, and every tab must
  // be reachable with Tab. Exactly one stays checked all the same.
  group_.setExclusive(false);
  // Segment 0 starts checked; with no titles nothing is, and currentIndex reports -1.
  if (auto* first = group_.button(0)) {
    first->setChecked(true);
  }
  // In a non-exclusive group a click toggles only the clicked button, so clicking the checked
  // segment would uncheck it; checkOnly checks it again and unchecks the rest. The signal fires
  // even when the index is unchanged.
  connect(&group_, &QButtonGroup::idClicked, this, [this](int id) {
    checkOnly(id);
    Q_EMIT currentIndexChanged(id);
  });
}

// Only the outer corners are rounded: the first segment gets left radii, the last gets right
// radii, and inner segments drop their left border so that adjoining borders are not doubled. With
// three titles, index 1 gets no radius and no left edge.
void SegmentedControl::restyle() {
  // The style sheet holds the colours as values: set anew from each palette.
  const QColor accent = accentColour(this);
  const QString border = secondaryColour(this).name();
  const auto buttons = group_.buttons();
  for (auto* button : buttons) {
    const int i = group_.id(button);
    const bool first = i == 0;
    const bool last = i == int(buttons.size()) - 1;
    restyleSheet(button, QStringLiteral(
                             "QPushButton { padding: 4px 14px; border: 1px solid %1; %2 %3 "
                             "background: %5; color: %6; }"
                             "QPushButton:checked { background: %4; color: %7; border-color: %4; }")
                             .arg(border,
                                  first ? QStringLiteral("border-top-left-radius: 6px; "
                                                         "border-bottom-left-radius: 6px;")
                                        : QStringLiteral("border-left: none;"),
                                  last ? QStringLiteral("border-top-right-radius: 6px; "
                                                        "border-bottom-right-radius: 6px;")
                                       : QString(),
                                  accent.name(), controlBackground(this).name(),
                                  palette().color(QPalette::ButtonText).name(),
                                  palette().color(QPalette::HighlightedText).name()));
  }
}

// The id of the first checked button in the group's order, or -1 when none is checked.
int SegmentedControl::currentIndex() const {
  for (auto* button : group_.buttons()) {
    if (button->isChecked()) {
      return group_.id(button);
    }
  }
  return -1;
}

void SegmentedControl::checkOnly(int index) {
  for (auto* button : group_.buttons()) {
    button->setChecked(group_.id(button) == index);
  }
}

// An index with no button (negative or past the end) is ignored and emits nothing; a valid index
// emits even when it is already current.
void SegmentedControl::setCurrentIndex(int index) {
  if (group_.button(index)) {
    checkOnly(index);
    Q_EMIT currentIndexChanged(index);
  }
}

}  // namespace quellmar::ui
