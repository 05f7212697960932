// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "ui/AppLockEnvironment.h"
#include "util/Signal.h"

namespace quellmar::ui {

class HeadingLabel;
class StageRow;

enum class SetupStep { welcome = 0, apps = 1, rules = 2, tryApp = 3, ready = 4 };

struct SetupStage {
  QString title;
  QString symbol;
};
// The sidebar's stages, one per step in order.
const std::vector<SetupStage>& setupStages();

struct FirstRunActions {
  std::function<void(const std::string& bundleIdentifier)> openApp;
  // The launch-at-login section in its compact card form, with a controller of its own.
  std::function<QWidget*()> makeCompactLaunchAtLogin;
  // On GNOME: the Shell extension's state, offering to switch it on.
  std::function<QWidget*()> makeDesktopExtensionRow;
  // Ends the guide (stores the completed flag and shows the main content).
  std::function<void()> finish;
};

// The five-step guide that sets up the first protected apps and their rule, or reviews an
// existing setup without saving anything.
class FirstRunSetupView : public QWidget {
  Q_OBJECT
 public:
  FirstRunSetupView(AppLockEnvironment environment, FirstRunActions actions,
                    QWidget* parent = nullptr);
  ~FirstRunSetupView() override;

  SetupStep step() const { return step_; }
  const std::vector<ProtectedApp>& chosen() const { return chosen_; }
  AppRelockRule rule() const { return rule_; }
  const std::optional<QString>& setupError() const { return setupError_; }
  bool hasExistingSetup() const;
  HeadingLabel* heading() const { return heading_; }
  // The control that took the focus for the current step and carries its heading, if any.
  QWidget* announcingWidget() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void goTo(SetupStep step);
  void focusStep();
  void render();
  void scheduleRender();
  void renderStages();
  void buildStepBody(QVBoxLayout* body);
  void buildWelcome(QVBoxLayout* body);
  void buildApps(QVBoxLayout* body);
  void buildRules(QVBoxLayout* body);
  void buildTryApp(QVBoxLayout* body);
  void buildReady(QVBoxLayout* body);
  void renderButtons();
  void primaryAction();
  void chooseApps();
  QString headingText() const;

  AppLockEnvironment env_;
  FirstRunActions actions_;
  SetupStep step_ = SetupStep::welcome;
  std::vector<ProtectedApp> chosen_;
  AppRelockRule rule_ = AppRelockRule::whenYouLeave;
  std::optional<QString> setupError_;
  Connection changed_;
  Connection iconsChanged_;
  bool renderQueued_ = false;

  std::vector<StageRow*> stageRows_;
  QLabel* stepCounter_ = nullptr;
  QPushButton* leaveGuide_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  HeadingLabel* heading_ = nullptr;
  QString announced_;
  bool initialFocusDone_ = false;
  QPushButton* back_ = nullptr;
  QPushButton* later_ = nullptr;
  QPushButton* primary_ = nullptr;
};

}  // namespace quellmar::ui
