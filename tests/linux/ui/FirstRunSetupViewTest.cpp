// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAccessible>

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <memory>

#include "WidgetQueries.h"
#include "support/CoordinatorHarness.h"
#include "ui/FirstRunSetupView.h"
#include "ui/HeadingLabel.h"

namespace quellmar::testing {
namespace {

using ui::SetupStep;

// GuideFixture builds the guide on a CoordinatorHarness and records what the view asks of the
// outside world: picker requests, apps to open and finish calls. Tests then assert on these
// records, and they complete the picker themselves by calling pickerAdd.
struct GuideFixture {
  explicit GuideFixture(ProtectionConfiguration configuration) : harness(std::move(configuration)) {
    ui::AppLockEnvironment env;
    env.coordinator = harness.coordinator;
    env.loop = &harness.loop;
    // The view's uptime is read from the harness loop's clock, the same loop that the tests settle
    // and drive.
    env.uptime = [this] { return harness.loop.now(); };
    // No picker is shown. The callback stores the list of existing ids and the add callback, and
    // counts the call, so a test presses "Choose Apps…" and then answers by calling pickerAdd.
    env.presentPicker = [this](QWidget*, std::vector<std::string> existing,
                               std::function<void(std::vector<ProtectedApp>)> add) {
      pickerExisting = std::move(existing);
      pickerAdd = std::move(add);
      ++pickerShown;
    };
    ui::FirstRunActions actions;
    actions.openApp = [this](const std::string& id) { opened.push_back(id); };
    // The launch-at-login card is a plain label with the text "Startup", which the last step of
    // the first test looks for.
    actions.makeCompactLaunchAtLogin = [] { return new QLabel("Startup"); };
    actions.finish = [this] { ++finished; };
    view = std::make_unique<ui::FirstRunSetupView>(std::move(env), std::move(actions));
    // 760×520 is the size the rules-step test expects to fit without a scroll bar.
    view->resize(760, 520);
    view->show();
    // Active through the window manager, as a person's click makes it: focus follows from that.
    view->activateWindow();
    // The wait can last up to 30 s. The result is stored instead of asserted, and tests that rely
    // on keys or focus check it with ASSERT_TRUE(active).
    active = QTest::qWaitForWindowActive(view.get(), 30000);
    processEvents();
  }

  // Returns null when no button carries this accessible name, and also when more than one does.
  QPushButton* button(const QString& name) const {
    return findNamed<QPushButton>(view.get(), name);
  }
  // The ASSERTs return from press only, not from the calling test, so a failure is recorded and
  // the test goes on.
  void press(const QString& name) {
    QPushButton* b = button(name);
    ASSERT_NE(b, nullptr) << name.toStdString();
    ASSERT_TRUE(b->isEnabled()) << name.toStdString();
    QTest::mouseClick(b, Qt::LeftButton);
    processEvents();
  }
  QString heading() const { return view->heading()->text(); }
  // The new step's first control has the focus and carries the heading for a screen reader.
  bool headingFocused() const {
    // True only when the announcing widget has the focus and its accessible description equals the
    // heading text, while the heading label itself does not have the focus.
    QWidget* announcing = view->announcingWidget();
    return announcing && announcing->hasFocus() &&
           announcing->accessibleDescription() == heading() && !view->heading()->hasFocus();
  }

  CoordinatorHarness harness;
  // The list starts non-empty, so an empty list after "Choose Apps…" shows that the view passed an
  // empty list, and not that the picker was never called.
  std::vector<std::string> pickerExisting{"sentinel"};
  std::function<void(std::vector<ProtectedApp>)> pickerAdd;
  int pickerShown = 0;
  std::vector<std::string> opened;
  int finished = 0;
  // Declared after harness, so the view is destroyed before the loop and coordinator it was given.
  std::unique_ptr<ui::FirstRunSetupView> view;
  bool active = false;
};

// The rules step counts these three apps as "3 apps will be protected".
std::vector<ProtectedApp> threeApps() {
  return {protectedApp("org.example.Mail.desktop", "Mail"),
          protectedApp("org.example.Notes.desktop", "Notes"),
          protectedApp("org.example.Maps.desktop", "Maps")};
}

TEST(FirstRunGuide, NewUserChoosesAppsAndRuleAndEnablesAppLock) {
  // Protection is off and no apps are saved, which is the new-user path that offers "Set Up
  // Later".
  GuideFixture g(configurationWith(false, {}));
  ASSERT_TRUE(g.active);  // keys and focus go to the active window only
  EXPECT_EQ(g.heading(), "Only you get in.");
  EXPECT_TRUE(showsText(g.view.get(), "Step 1 of 5"));
  EXPECT_NE(g.button("Set Up Later"), nullptr);
  EXPECT_EQ(findNamed(g.view.get(), "Welcome, current step") != nullptr, true);

  QTest::keyClick(g.view.get(), Qt::Key_Return);  // "Get Started" is the default button
  processEvents();
  EXPECT_EQ(g.view->step(), SetupStep::apps);
  EXPECT_TRUE(g.headingFocused());
  EXPECT_NE(findNamed(g.view.get(), "Welcome, completed"), nullptr);
  // With no app chosen yet, Continue is disabled.
  EXPECT_FALSE(g.button("Continue")->isEnabled());

  g.press("Choose Apps…");
  EXPECT_TRUE(g.pickerExisting.empty());  // every installed app is offered
  // Calling the stored callback stands in for the person's choice in the picker.
  g.pickerAdd(threeApps());
  processEvents();
  EXPECT_TRUE(showsText(g.view.get(), "Notes"));
  EXPECT_NE(g.button("Change Selection…"), nullptr);
  g.press("Continue");

  EXPECT_EQ(g.heading(), "Make it yours.");
  EXPECT_TRUE(showsText(g.view.get(),
                        "3 apps will be protected. Your system handles authentication; "
                        "Quellmar does not save your password."));
  g.press("15 min after unlocking");
  EXPECT_EQ(g.view->rule(), AppRelockRule::fifteenMinutesAfterUnlock);
  // The choices are read as radio buttons, the chosen one checked.
  for (AppRelockRule rule : kSelectableRelockRules) {
    // The accessible name of each rule is built from title(rule) as UTF-8 with an explicit length.
    const QString name = QString::fromUtf8(title(rule).data(), int(title(rule).size()));
    SCOPED_TRACE(name.toStdString());
    QAccessibleInterface* read =
        QAccessible::queryAccessibleInterface(findNamed(g.view.get(), name));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->role(), QAccessible::RadioButton);
    EXPECT_TRUE(read->state().checkable);
    EXPECT_EQ(read->state().checked, rule == AppRelockRule::fifteenMinutesAfterUnlock);
  }
  g.press("Back");  // keeps the choices
  EXPECT_EQ(g.view->chosen().size(), 3u);
  g.press("Continue");
  EXPECT_EQ(g.view->rule(), AppRelockRule::fifteenMinutesAfterUnlock);
  // Choosing a rule and moving with Back and Continue writes nothing to the store; saving waits
  // for "Enable App Lock".
  EXPECT_TRUE(g.harness.store->saved.empty());

  g.press("Enable App Lock");
  // After enabling, the default rule and every saved app's rule are the chosen 15-minute rule.
  const auto& configuration = g.harness->configuration();
  EXPECT_TRUE(configuration.isEnabled);
  EXPECT_EQ(configuration.defaultRule, AppRelockRule::fifteenMinutesAfterUnlock);
  ASSERT_EQ(configuration.apps.size(), 3u);
  for (const auto& app : configuration.apps) {
    EXPECT_EQ(app.rule, AppRelockRule::fifteenMinutesAfterUnlock);
  }
  EXPECT_EQ(g.view->step(), SetupStep::tryApp);
  EXPECT_TRUE(g.headingFocused());
  g.press("Open Notes");
  EXPECT_EQ(g.opened, std::vector<std::string>({"org.example.Notes.desktop"}));

  g.press("Continue");
  EXPECT_EQ(g.heading(), "App Lock is on.");
  // The done step is recognised by a label with the object name "checkmark.shield.fill".
  EXPECT_NE(g.view->findChild<QLabel*>("checkmark.shield.fill"), nullptr);
  EXPECT_TRUE(showsText(g.view.get(), "Startup"));  // the compact launch-at-login card
  EXPECT_EQ(g.finished, 0);
  g.press("Finish");
  EXPECT_EQ(g.finished, 1);
}

TEST(FirstRunGuide, TheRulesStepFitsTheDefaultWindowWithoutScrolling) {
  GuideFixture f(configurationWith(false, {}));
  f.press("Get Started");
  f.press("Choose Apps…");
  f.pickerAdd(threeApps());
  processEvents();
  f.press("Continue");
  ASSERT_EQ(f.view->step(), SetupStep::rules);
  auto* scroll = f.view->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  // Events are processed first so that the layout settles; a vertical maximum above 0 means the
  // content is taller than the viewport.
  const auto needsScrolling = [&] {
    processEvents();
    return scroll->verticalScrollBar()->maximum() > 0;
  };
  // A shorter window (below the guide's minimum size) does scroll, so the check can see it.
  f.view->setMinimumSize(0, 0);
  f.view->resize(760, 400);
  EXPECT_TRUE(needsScrolling());
  f.view->resize(760, 520);
  EXPECT_FALSE(needsScrolling());
}

TEST(FirstRunGuide, FailedSaveStaysOnRulesWithTheCoordinatorsMessage) {
  GuideFixture g(configurationWith(false, {}));
  // With fails set, saving through the store fails, and the coordinator reports a settings error.
  g.harness.store->fails = true;
  g.press("Get Started");
  g.press("Choose Apps…");
  g.pickerAdd({protectedApp("org.example.Mail.desktop", "Mail")});
  processEvents();
  g.press("Continue");
  EXPECT_TRUE(showsText(g.view.get(),
                        "1 app will be protected. Your system handles authentication; "
                        "Quellmar does not save your password."));
  g.press("Enable App Lock");
  EXPECT_EQ(g.view->step(), SetupStep::rules);
  ASSERT_TRUE(g.harness->settingsError().has_value());
  ASSERT_TRUE(g.view->setupError().has_value());
  // The view shows the coordinator's own message, unchanged.
  EXPECT_EQ(g.view->setupError()->toStdString(), *g.harness->settingsError());
  EXPECT_TRUE(showsText(g.view.get(), QString::fromStdString(*g.harness->settingsError())));
  g.press("Back");  // any step change clears the error
  EXPECT_FALSE(g.view->setupError().has_value());
}

TEST(FirstRunGuide, ExistingSetupIsReviewedAndNothingIsSaved) {
  // An existing setup with protection off: the guide reviews it, offers no enabling and never
  // touches the store.
  GuideFixture g(configurationWith(
      false,
      {protectedApp("org.example.Mail.desktop", "Mail", AppRelockRule::fiveMinutesAfterLeaving),
       protectedApp("org.example.Notes.desktop", "Notes", AppRelockRule::never)},
      AppRelockRule::never));
  EXPECT_NE(g.button("Close Guide"), nullptr);
  g.press("Review Setup");
  EXPECT_TRUE(showsText(g.view.get(), "These apps are saved. Protection is currently off."));
  EXPECT_EQ(g.view->chosen().size(), 2u);
  EXPECT_EQ(g.view->rule(), AppRelockRule::never);
  g.press("Continue");
  EXPECT_TRUE(showsText(g.view.get(), "Your current relock rules"));
  EXPECT_TRUE(showsText(g.view.get(), "5 min after leaving (legacy)"));
  // A review of saved apps offers no "Enable App Lock" on the rules step.
  EXPECT_EQ(g.button("Enable App Lock"), nullptr);
  g.press("Continue");
  g.press("Do This Later");
  EXPECT_EQ(g.heading(), "You’re ready.");
  EXPECT_NE(g.view->findChild<QLabel*>("shield"), nullptr);
  EXPECT_EQ(g.harness.store->attempts, 0);
}

TEST(FirstRunGuide, ProtectionOnWithoutAppsCountsAsExistingSetup) {
  // Protection on with no apps still counts as set up: "Review Setup" is offered, and "Close
  // Guide" calls finish.
  GuideFixture g(configurationWith(true, {}));
  EXPECT_NE(g.button("Review Setup"), nullptr);
  g.press("Close Guide");
  EXPECT_EQ(g.finished, 1);
}

TEST(FirstRunGuide, RulesStepWaitsWhileAnAuthenticationIsPending) {
  GuideFixture g(configurationWith(true, {protectedApp("org.example.Mail.desktop", "Mail")}));
  ASSERT_TRUE(g.active);
  g.press("Review Setup");
  g.press("Continue");
  ASSERT_EQ(g.view->step(), SetupStep::rules);
  EXPECT_TRUE(g.button("Continue")->isEnabled());
  // Bringing the locked app to the front puts the harness's authentication prompt up, so
  // pendingTarget has a value.
  const auto mail = g.harness.launch("org.example.Mail.desktop", 101);
  g.harness.bringToFront(mail);  // locked: its prompt is up
  processEvents();
  ASSERT_TRUE(g.harness->pendingTarget().has_value());
  EXPECT_FALSE(g.button("Continue")->isEnabled());
  // Return presses the default button, but with Continue disabled the step stays on rules.
  QTest::keyClick(g.view.get(), Qt::Key_Return);
  processEvents();
  EXPECT_EQ(g.view->step(), SetupStep::rules);
  // A successful answer, once the harness settles, clears the pending target, and Continue is
  // enabled again.
  g.harness.authenticator->answer(true);
  g.harness.settle();
  processEvents();
  EXPECT_TRUE(g.button("Continue")->isEnabled());
}

}  // namespace
}  // namespace quellmar::testing
