// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

namespace quellmar::ui {

// The in-process "Quellmar.ShowSetup" notification: "Show Setup…" posts it after raising the main
// window, and the first-run root view shows the guide when it arrives.
class ShowSetupNotifier : public QObject {
  Q_OBJECT
 public:
  static ShowSetupNotifier& instance();
  static void post() { Q_EMIT instance().showSetup(); }

 Q_SIGNALS:
  void showSetup();
};

}  // namespace quellmar::ui
