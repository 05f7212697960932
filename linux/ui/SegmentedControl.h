// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QButtonGroup>
#include <QStringList>
#include <QWidget>

namespace quellmar::ui {

// A row of mutually exclusive segments. The group carries the accessible name; each segment is a
// checkable button named by its title.
class SegmentedControl : public QWidget {
  Q_OBJECT
 public:
  SegmentedControl(const QString& accessibleName, const QStringList& titles,
                   QWidget* parent = nullptr);
  int currentIndex() const;
  void setCurrentIndex(int index);

 Q_SIGNALS:
  void currentIndexChanged(int index);

 private:
  void checkOnly(int index);
  void restyle();

  QButtonGroup group_;
};

}  // namespace quellmar::ui
