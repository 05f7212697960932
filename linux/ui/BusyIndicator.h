// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTimer>
#include <QWidget>

namespace quellmar::ui {

// A small spinning arc, animated only while visible.
class BusyIndicator : public QWidget {
  Q_OBJECT
 public:
  explicit BusyIndicator(int diameter = 16, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QTimer timer_;
  int angle_ = 0;
};

}  // namespace quellmar::ui
