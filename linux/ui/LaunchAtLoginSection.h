// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "services/LaunchAtLoginController.h"
#include "tasks/Task.h"
#include "tasks/TaskLoop.h"
#include "util/Signal.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace quellmar {

// The "Startup" setting: the rows that the Settings page puts in its "Startup" section, or a card
// (compact) with its own headline in the first-run guide. Each section owns its own controller, and
// re-reads the status whenever it is shown and whenever Quellmar becomes the active application, so
// a change made outside Quellmar reaches the toggle.
class LaunchAtLoginSection : public QWidget {
  Q_OBJECT

 public:
  // `controller` and `openLoginItemsSettings` default to the system's.
  LaunchAtLoginSection(bool compact, TaskLoop& loop, QWidget* parent = nullptr,
                       std::shared_ptr<LaunchAtLoginController> controller = nullptr,
                       std::function<void()> openLoginItemsSettings = {});
  ~LaunchAtLoginSection() override;

  bool isCompact() const { return compact_; }
  LaunchAtLoginController& controller() const { return *controller_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void toggled(bool enabled);
  void render();

  bool compact_;
  TaskLoop& loop_;
  std::shared_ptr<LaunchAtLoginController> controller_;
  std::function<void()> openLoginItemsSettings_;
  QCheckBox* toggle_ = nullptr;
  QLabel* approvalNote_ = nullptr;
  QLabel* unavailableNote_ = nullptr;
  QPushButton* settingsButton_ = nullptr;
  QLabel* errorText_ = nullptr;
  Connection controllerChanged_;
  TaskHandle change_;
};

}  // namespace quellmar
