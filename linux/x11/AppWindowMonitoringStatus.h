// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace quellmar {

class AppWindowMonitor;

// The small panel on the Behavior tab that says whether minimize detection works. Without a
// window manager that reports minimized windows it explains that and offers to check again.
class AppWindowMonitoringStatus : public QWidget {
  Q_OBJECT

 public:
  AppWindowMonitoringStatus(AppWindowMonitor& monitor, bool stricterSession,
                            QWidget* parent = nullptr);

  void setStricterSession(bool stricterSession);

  // The freedesktop icon name that stands for the shown symbol, empty when none is shown.
  QString statusIconName() const { return statusIconName_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();

  AppWindowMonitor& monitor_;
  bool stricterSession_;
  QString statusIconName_;
  QLabel* title_;
  QLabel* statusIcon_;
  QLabel* statusText_;
  QWidget* statusRow_;
  QLabel* caption_;
  QPushButton* button_;
};

}  // namespace quellmar
