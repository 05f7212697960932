// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <functional>

namespace quellmar::testing {

// Runs Qt's event loop until `done` answers true or the deadline passes. Tests wait on what they
// expect to happen, never for a fixed time.
inline bool spinUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  QDeadlineTimer deadline(timeout);
  while (!done()) {
    if (deadline.hasExpired()) {
      return false;
    }
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

// Runs the event loop for a while, for checks that something does NOT happen.
inline void spinFor(std::chrono::milliseconds duration) {
  QDeadlineTimer deadline(duration);
  spinUntil([&] { return deadline.hasExpired(); }, duration + std::chrono::seconds(5));
}

}  // namespace quellmar::testing
