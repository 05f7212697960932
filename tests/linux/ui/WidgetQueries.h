// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <vector>

namespace quellmar::testing {

// Controls as a person (or assistive technology) finds them: by accessible name.
template <typename T = QWidget>
std::vector<T*> findAllNamed(const QWidget* root, const QString& name) {
  std::vector<T*> out;
  for (T* widget : root->findChildren<T*>()) {
    if (widget->accessibleName() == name) {
      out.push_back(widget);
    }
  }
  return out;
}

template <typename T = QWidget>
T* findNamed(const QWidget* root, const QString& name) {
  auto all = findAllNamed<T>(root, name);
  return all.size() == 1 ? all.front() : nullptr;
}

// Whether a label with exactly this text is shown (visible up to the window).
inline bool showsText(const QWidget* root, const QString& text) {
  for (QLabel* label : root->findChildren<QLabel*>()) {
    if (label->text() == text && label->isVisibleTo(root->window())) {
      return true;
    }
  }
  return false;
}

inline bool shown(const QWidget* widget) {
  return widget && widget->isVisibleTo(widget->window());
}

// Lets queued redraws run.
inline void processEvents() {
  for (int i = 0; i < 3; ++i) {
    QApplication::processEvents();
  }
}

}  // namespace quellmar::testing
