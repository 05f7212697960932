// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFrame>

namespace quellmar::ui {

// A rounded panel on the control background colour, the surface for grouped content.
class CardFrame : public QFrame {
  Q_OBJECT
 public:
  explicit CardFrame(QWidget* parent = nullptr, qreal radius = 10);
  // Overrides the fill (for a highlighted row, for instance); an invalid colour restores it.
  void setFill(const QColor& colour);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  qreal radius_;
  QColor fill_;
};

// A thin horizontal rule, indented from the leading edge.
class Divider : public QWidget {
  Q_OBJECT
 public:
  explicit Divider(int leadingInset = 0, QWidget* parent = nullptr);
  int leadingInset() const { return inset_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int inset_;
};

}  // namespace quellmar::ui
