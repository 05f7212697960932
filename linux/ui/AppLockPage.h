// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <vector>

#include "ui/AppLockEnvironment.h"
#include "util/Signal.h"

namespace quellmar::ui {

class BusyIndicator;
class CardFrame;
class Divider;
class ProtectedAppRowView;
class SegmentedControl;
class SymbolLabel;
class ToggleSwitch;

enum class AppLockTab { protectedApps, behavior };

// The conditions every enabling rule of the page is written in.
struct AppLockConditions {
  bool editable = false;       // canEditSettings and no configuration error
  bool hasApps = false;        // at least one protected app
  bool on = false;             // protection is on
  bool sessionActive = false;  // Lock on Every Return is active
};

// The App Lock page: the protection switch, the protected apps with their live state and rules,
// the default rule, Lock on Every Return and the program's warnings. It keeps only the selected
// tab; everything else is drawn from the coordinator's published state.
class AppLockPage : public QScrollArea {
  Q_OBJECT
 public:
  AppLockPage(AppLockEnvironment environment, AppLockActions actions, QWidget* parent = nullptr);
  ~AppLockPage() override;

  AppLockConditions conditions() const;
  AppLockTab tab() const { return tab_; }
  void setTab(AppLockTab tab);
  const std::vector<ProtectedAppRowView*>& rows() const { return rows_; }
  // Rows followed by a divider, in order (for checking that only gaps between rows get one).
  std::vector<bool> dividerAfterRows() const;

 public Q_SLOTS:
  // Redraws from published state at once (redraws after a change are queued and coalesced).
  void refresh();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void scheduleRefresh();
  void buildHeader(QVBoxLayout* column);
  void buildWarnings(QVBoxLayout* column);
  void buildCard(QVBoxLayout* column);
  void buildProtectedAppsTab(QVBoxLayout* column);
  void buildBehaviorTab(QVBoxLayout* column);
  void refreshRows(const AppLockConditions& c);
  void refreshCard(const AppLockConditions& c);
  void refreshBehavior(const AppLockConditions& c);
  void showPicker();

  AppLockEnvironment env_;
  AppLockActions actions_;
  AppLockTab tab_ = AppLockTab::protectedApps;
  Connection changed_;
  Connection coverageChanged_;
  Connection iconsChanged_;
  bool refreshQueued_ = false;

  QLabel* statusLabel_ = nullptr;
  BusyIndicator* busy_ = nullptr;
  ToggleSwitch* protectionSwitch_ = nullptr;
  QWidget* settingsErrorBlock_ = nullptr;
  SymbolLabel* hideFailureWarning_ = nullptr;
  SymbolLabel* saveError_ = nullptr;
  SymbolLabel* authenticationProblem_ = nullptr;
  SegmentedControl* tabSwitch_ = nullptr;

  SymbolLabel* cardTitle_ = nullptr;
  QPushButton* endSession_ = nullptr;
  QPushButton* startSession_ = nullptr;
  QLabel* cardCaption_ = nullptr;
  SymbolLabel* coverageNotice_ = nullptr;
  QLabel* turnOnCaption_ = nullptr;

  QWidget* appsTab_ = nullptr;
  QWidget* emptyState_ = nullptr;
  QPushButton* chooseApps_ = nullptr;
  QWidget* appsList_ = nullptr;
  QLabel* countCaption_ = nullptr;
  QPushButton* addApps_ = nullptr;
  CardFrame* listCard_ = nullptr;
  QVBoxLayout* listLayout_ = nullptr;
  std::vector<ProtectedAppRowView*> rows_;
  std::vector<Divider*> dividers_;
  std::vector<std::string> rowIDs_;

  QWidget* behaviorTab_ = nullptr;
  QComboBox* defaultRule_ = nullptr;
  QLabel* defaultRuleCaption_ = nullptr;
  QVBoxLayout* monitorSlot_ = nullptr;
  QWidget* monitorStatus_ = nullptr;
  std::optional<bool> monitorStatusStricter_;
  QToolButton* howLockingWorks_ = nullptr;
  QWidget* howLockingWorksBody_ = nullptr;
};

}  // namespace quellmar::ui
