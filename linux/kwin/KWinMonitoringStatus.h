// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include "util/Signal.h"

class QLabel;

namespace quellmar {

class KWinBridge;

// The panel on the Behavior tab in a Plasma Wayland session: whether Quellmar's script inside
// KWin is running and enforcing the locked apps, and in plain words what it means when not.
class KWinMonitoringStatus : public QWidget {
  Q_OBJECT

 public:
  KWinMonitoringStatus(KWinBridge& bridge, bool stricterSession, QWidget* parent = nullptr);

  // The freedesktop icon name that stands for the shown symbol.
  QString statusIconName() const { return statusIconName_; }
  QString statusText() const;
  QString caption() const;

 private:
  void refresh();

  KWinBridge& bridge_;
  bool stricterSession_;
  QString statusIconName_;
  QLabel* statusIcon_;
  QLabel* statusText_;
  QLabel* caption_;
  Connection following_;
};

}  // namespace quellmar
