// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QToolButton>
#include <QWidget>
#include <functional>

#include "model/AppAccessState.h"
#include "model/AppRelockRule.h"
#include "settings/ProtectionConfiguration.h"
#include "ui/AppAccessLabel.h"

namespace quellmar::ui {

// One protected app as the list shows it; built fresh from published state on every redraw.
struct ProtectedAppRow {
  ProtectedApp app;
  QIcon icon;
  bool canEdit = false;
  AppAccessState access = AppAccessState::locked();
  bool rulesPaused = false;
  std::function<void()> open;
  std::function<void(AppRelockRule)> changeRule;
  std::function<void()> remove;
};

// The app icon at 32 points, or the generic "app" symbol when the app has none.
QPixmap appIconPixmap(const QIcon& icon, int size, const QWidget* context);

// The index of `rule` in the relock menu, or -1 for the legacy rule, which is never offered.
int relockMenuIndex(AppRelockRule rule);

// A row: icon, name with access label, the "Relock" menu and the options menu.
class ProtectedAppRowView : public QWidget {
  Q_OBJECT
 public:
  ProtectedAppRowView(TaskLoop& loop, std::function<double()> uptime, QWidget* parent = nullptr);

  // Updates the row in place, so an open menu is not torn down by an unrelated redraw.
  void setRow(ProtectedAppRow row);
  const ProtectedAppRow& row() const { return row_; }
  QComboBox* ruleMenu() const { return ruleMenu_; }
  QToolButton* optionsButton() const { return options_; }
  AppAccessLabel* accessLabel() const { return access_; }

 private:
  ProtectedAppRow row_;
  QLabel* icon_;
  QLabel* name_;
  AppAccessLabel* access_;
  QComboBox* ruleMenu_;
  QLabel* ruleLabel_ = nullptr;
  QToolButton* options_;
  QAction* openAction_;
  QAction* removeAction_;
};

}  // namespace quellmar::ui
