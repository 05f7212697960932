// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/SegmentedControl.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "ui/Style.h"

namespace quellmar::ui {

SegmentedControl::SegmentedControl(const QString& accessibleName, const QStringList& titles,
                                   QWidget* parent)
    : QWidget(parent) {
  setAccessibleName(accessibleName);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  const QColor accent = accentColour(this);
  const QString border = secondaryColour(this).name();
  for (int i = 0; i < titles.size(); ++i) {
    auto* button = new QPushButton(titles[i], this);
    button->setCheckable(true);
    button->setAccessibleName(titles[i]);
    button->setMinimumWidth(120);
    const bool first = i == 0;
    const bool last = i == titles.size() - 1;
    button->setStyleSheet(
        QStringLiteral("QPushButton { padding: 4px 14px; border: 1px solid %1; %2 %3 "
                       "background: palette(base); }"
                       "QPushButton:checked { background: %4; color: white; border-color: %4; }")
            .arg(border,
                 first ? QStringLiteral("border-top-left-radius: 6px; "
                                        "border-bottom-left-radius: 6px;")
                       : QStringLiteral("border-left: none;"),
                 last ? QStringLiteral("border-top-right-radius: 6px; "
                                       "border-bottom-right-radius: 6px;")
                      : QString(),
                 accent.name()));
    group_.addButton(button, i);
    layout->addWidget(button);
  }
  layout->addStretch(1);
  group_.setExclusive(true);
  if (auto* first = group_.button(0)) {
    first->setChecked(true);
  }
  connect(&group_, &QButtonGroup::idClicked, this, &SegmentedControl::currentIndexChanged);
}

int SegmentedControl::currentIndex() const {
  return group_.checkedId();
}

void SegmentedControl::setCurrentIndex(int index) {
  if (auto* button = group_.button(index)) {
    button->setChecked(true);
    Q_EMIT currentIndexChanged(index);
  }
}

}  // namespace quellmar::ui
