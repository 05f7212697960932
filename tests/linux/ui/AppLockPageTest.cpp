// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAccessible>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <set>

#include "WidgetQueries.h"
#include "services/EssentialApplications.h"
#include "support/CoordinatorHarness.h"
#include "ui/AppLockPage.h"
#include "ui/ProtectedAppRow.h"
#include "ui/ToggleSwitch.h"

namespace quellmar::testing {
namespace {

using ui::AppLockPage;

// A page on the real coordinator with recording fakes; records what it asks of the main window.
struct PageFixture {
  // Wires the page to the harness's coordinator. autoAnswer is on by default, so prompts pass
  // unless a test resets it. The environment lambdas capture `this` and read fixture fields when
  // they are called, which lets a test change `coverage` or `neverLocked` after construction.
  explicit PageFixture(ProtectionConfiguration configuration,
                       std::optional<std::string> configurationError = std::nullopt)
      : harness(std::move(configuration)) {
    harness.authenticator->autoAnswer = true;
    ui::AppLockEnvironment env;
    env.coordinator = harness.coordinator;
    env.loop = &harness.loop;
    // Uptime comes from the harness's virtual loop, so deadline labels move only when a test
    // advances that loop.
    env.uptime = [this] { return harness.loop.now(); };
    env.minimizeCoverage = [this] { return coverage; };
    // Records the picker request instead of showing one. A test later calls pickerAdd to complete
    // the pick as if the user had chosen apps.
    env.presentPicker = [this](QWidget*, std::vector<std::string> existing,
                               std::function<void(std::vector<ProtectedApp>)> add) {
      pickerExisting = std::move(existing);
      pickerAdd = std::move(add);
    };
    // Ids listed in neverLocked get the terminal role's note. Every other id gets nullopt, meaning
    // the row shows its normal lock state.
    env.neverLockedNote = [this](const std::string& id) -> std::optional<QString> {
      if (!neverLocked.contains(id)) {
        return std::nullopt;
      }
      return essentialRoleNote(EssentialRole::terminal);
    };
    // Each action only records the call, so a test can check what the page asked the main window
    // for without anything happening.
    ui::AppLockActions actions;
    actions.configurationError = std::move(configurationError);
    actions.openApp = [this](const std::string& id) { opened.push_back(id); };
    actions.setProtection = [this](bool on) { protectionRequests.push_back(on); };
    actions.revealSettings = [this] { ++reveals; };
    page = std::make_unique<AppLockPage>(std::move(env), std::move(actions));
    // A size and show() are needed so layout runs and visibility checks such as shown() are
    // meaningful. processEvents then flushes the page's first redraw.
    page->resize(760, 900);
    page->show();
    processEvents();
  }

  // Runs the coordinator's tasks, then the page's queued redraw.
  void settle() {
    harness.settle();
    processEvents();
  }

  // Returns the first widget with that name, or nullptr when there is none.
  QWidget* named(const QString& name) const {
    auto all = findAllNamed(page.get(), name);
    return all.empty() ? nullptr : all.front();
  }
  // A missing widget records a failure but returns false instead of crashing, so the remaining
  // checks of the case still run.
  bool enabled(const QString& name) const {
    QWidget* w = named(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w && w->isEnabled();
  }

  CoordinatorHarness harness;
  // Returned by minimizeCoverage each time the page asks. A test that wants a different report
  // sets this field before the change it triggers.
  ui::MinimizeCoverage coverage{true, false};
  std::vector<std::string> pickerExisting;
  std::function<void(std::vector<ProtectedApp>)> pickerAdd;
  std::vector<std::string> opened;
  std::vector<bool> protectionRequests;
  int reveals = 0;
  // Apps the environment reports as never locked (a terminal, a polkit agent…).
  std::set<std::string> neverLocked;
  std::unique_ptr<AppLockPage> page;
};

// Mail keeps the default rule and Notes is saved as never relocking. Saved order is Mail, then
// Notes.
ProtectionConfiguration twoApps(bool on) {
  return configurationWith(
      on, {protectedApp("org.example.Mail.desktop", "Mail"),
           protectedApp("org.example.Notes.desktop", "Notes", AppRelockRule::never)});
}

// ---- Enabling conditions ----

struct EnablingCase {
  const char* name;
  bool on;
  bool withApps;
  bool configurationError;
  // The coordinator state that the test sets up before reading the controls.
  enum { none, pendingAuthentication, changingProtection, sessionActive } situation;
  // Expected: switch, add apps, rule menus, options menus, lock new apps, start, end
  bool protectionSwitch, addApps, ruleMenus, optionsMenus, lockNewApps, startSession, endSession;
};

// Test names carry the case's name, not the bytes of the struct.
void PrintTo(const EnablingCase& c, std::ostream* os) {
  *os << c.name;
}

class AppLockEnabling : public ::testing::TestWithParam<EnablingCase> {};

// With no apps the add button is named "Choose Apps" rather than "Add Apps", and the per-row menus
// are checked only when rows exist.
TEST_P(AppLockEnabling, ControlsFollowTheConditions) {
  const EnablingCase& c = GetParam();
  PageFixture f(c.withApps ? twoApps(c.on) : configurationWith(c.on, {}),
                c.configurationError ? std::optional<std::string>("Saved protection settings could "
                                                                  "not be loaded.")
                                     : std::nullopt);
  // With autoAnswer cleared, bringing Mail forward leaves its prompt open, so the coordinator has
  // a pending target for as long as the test runs.
  if (c.situation == EnablingCase::pendingAuthentication) {
    f.harness.authenticator->autoAnswer.reset();
    const auto mail = f.harness.launch("org.example.Mail.desktop", 101);
    f.harness.bringToFront(mail);
    ASSERT_TRUE(f.harness->pendingTarget().has_value());
  } else if (c.situation == EnablingCase::changingProtection) {
    // Disabling protection is started but never answered, so the change stays in progress.
    f.harness.authenticator->autoAnswer.reset();
    f.harness.start(f.harness->disableProtection());
    ASSERT_TRUE(f.harness->isChangingProtection());
  } else if (c.situation == EnablingCase::sessionActive) {
    f.harness->startStricterSession();
    ASSERT_TRUE(f.harness->isStricterSessionActive());
  }
  f.settle();

  EXPECT_EQ(f.enabled("App protection"), c.protectionSwitch);
  const QString addName = c.withApps ? "Add Apps" : "Choose Apps";
  EXPECT_EQ(f.enabled(addName), c.addApps);
  if (c.withApps) {
    EXPECT_EQ(f.enabled("Saved relock rule for Mail"), c.ruleMenus);
    EXPECT_EQ(f.enabled("Saved relock rule for Notes"), c.ruleMenus);
    EXPECT_EQ(f.enabled("Options for Mail"), c.optionsMenus);
    EXPECT_EQ(f.enabled("Options for Notes"), c.optionsMenus);
  }
  EXPECT_EQ(f.enabled("Lock new apps"), c.lockNewApps);
  // Start Session and End Session take turns: exactly one is shown, and only the shown one has its
  // enabled state checked.
  const bool active = c.situation == EnablingCase::sessionActive;
  EXPECT_EQ(shown(f.named("Start Session")), !active);
  EXPECT_EQ(shown(f.named("End Session…")), active);
  EXPECT_EQ(f.enabled(active ? "End Session…" : "Start Session"),
            active ? c.endSession : c.startSession);
}

// In this table, "sessionActive" disables only the rule menus, which are paused, and enables End
// Session. "pendingAuthentication", "changingProtection" and "settingsFileFailed" disable every
// control.
INSTANTIATE_TEST_SUITE_P(
    Conditions, AppLockEnabling,
    ::testing::Values(
        // name, on, apps, error, situation | switch add rule opts new start end
        EnablingCase{"emptyOff", false, false, false, EnablingCase::none,  //
                     false, true, false, false, true, false, false},
        EnablingCase{"twoAppsOff", false, true, false, EnablingCase::none,  //
                     true, true, true, true, true, false, false},
        EnablingCase{"twoAppsOn", true, true, false, EnablingCase::none,  //
                     true, true, true, true, true, true, false},
        EnablingCase{"pendingAuthentication", true, true, false,
                     EnablingCase::pendingAuthentication,  //
                     false, false, false, false, false, false, false},
        EnablingCase{"changingProtection", true, true, false, EnablingCase::changingProtection,
                     false, false, false, false, false, false, false},
        EnablingCase{"sessionActive", true, true, false, EnablingCase::sessionActive,  //
                     true, true, false, true, true, false, true},
        EnablingCase{"settingsFileFailed", false, false, true, EnablingCase::none,  //
                     false, false, false, false, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppLockPage, EmptyConfigurationShowsTheEmptyStateAndExplainsTheSwitch) {
  PageFixture f(configurationWith(false, {}));
  EXPECT_TRUE(showsText(f.page.get(), "Your apps, your boundary."));
  EXPECT_EQ(f.named("App protection")->toolTip(), "Add an app to enable protection");
  EXPECT_TRUE(showsText(f.page.get(), "Protection is off"));
  EXPECT_TRUE(showsText(f.page.get(), "Turn on app protection to start a session."));
  EXPECT_TRUE(f.page->rows().empty());
}

// Turning protection off with no agent in the session: the reason shows right under the switch
// until an agent registers or a prompt is answered again; protection stays on.
TEST(AppLockPage, SaysBesideTheSwitchWhyNobodyCouldBeAsked) {
  PageFixture f(twoApps(true));
  const QString why = QString::fromStdString(
      *unavailableAuthenticationMessage(AuthenticationOutcome::noAuthenticationAgent));
  // The reason does not show before any attempt has been made.
  EXPECT_FALSE(showsText(f.page.get(), why));

  f.harness.authenticator->autoOutcome = AuthenticationOutcome::noAuthenticationAgent;
  f.harness.start(f.harness->disableProtection());
  f.settle();
  EXPECT_TRUE(showsText(f.page.get(), why));
  // The failed attempt leaves protection on. Only the reason is added.
  EXPECT_TRUE(showsText(f.page.get(), "Protection is on"));

  // An agent registers: polkit says it changed, and the reason goes without another try.
  f.harness.authenticator->availabilityMayHaveChanged.emit();
  // The signal alone must clear the reason, without a new attempt being made.
  f.settle();
  EXPECT_FALSE(showsText(f.page.get(), why));
  EXPECT_TRUE(showsText(f.page.get(), "Protection is on"));

  f.harness.start(f.harness->disableProtection());
  f.settle();
  ASSERT_TRUE(showsText(f.page.get(), why));

  // A prompt that is answered, even declined, also clears the reason.
  f.harness.authenticator->autoOutcome = AuthenticationOutcome::declined;
  f.harness.start(f.harness->disableProtection());
  f.settle();
  EXPECT_FALSE(showsText(f.page.get(), why));
}

// The caption counts apps. Each row has a divider flag that is true only when another row follows,
// so the last row never has one.
TEST(AppLockPage, CountCaptionAndDividersBetweenRowsOnly) {
  PageFixture one(configurationWith(true, {protectedApp("org.example.Mail.desktop", "Mail")}));
  EXPECT_TRUE(showsText(one.page.get(), "1 app"));
  EXPECT_EQ(one.page->dividerAfterRows(), std::vector<bool>({false}));
  EXPECT_EQ(one.named("App protection")->toolTip(), "Turn app protection on or off");

  PageFixture two(twoApps(true));
  EXPECT_TRUE(showsText(two.page.get(), "2 apps"));
  EXPECT_EQ(two.page->dividerAfterRows(), std::vector<bool>({true, false}));
  // Saved order, names and the options menu's items.
  ASSERT_EQ(two.page->rows().size(), 2u);
  EXPECT_EQ(two.page->rows()[0]->row().app.displayName, "Mail");
  // Options menu of the second row, Notes. Its entries open the app, then a separator, then
  // removal.
  auto* options = two.page->rows()[1]->optionsButton();
  const auto actions = options->menu()->actions();
  ASSERT_EQ(actions.size(), 3);
  EXPECT_EQ(actions[0]->text(), "Open Notes");
  EXPECT_TRUE(actions[1]->isSeparator());
  EXPECT_EQ(actions[2]->text(), "Remove Protection…");

  // Open calls openApp at once with the bundle id. Removal goes through the coordinator, so it
  // needs settle() before the configuration and caption change.
  actions[0]->trigger();
  EXPECT_EQ(two.opened, std::vector<std::string>({"org.example.Notes.desktop"}));
  actions[2]->trigger();
  two.settle();
  ASSERT_EQ(two.harness->configuration().apps.size(), 1u);
  EXPECT_TRUE(showsText(two.page.get(), "1 app"));
  EXPECT_EQ(two.page->dividerAfterRows(), std::vector<bool>({false}));
}

// A settings file may still list an app Quellmar now refuses: it stays listed, and its row says
// why it is never locked instead of showing a lock state it will never have.
TEST(AppLockPage, AnAppThatIsNeverLockedStaysListedAndSaysWhy) {
  PageFixture f(twoApps(true));
  ASSERT_EQ(f.page->rows().size(), 2u);
  ui::ProtectedAppRowView* notes = f.page->rows()[1];
  ASSERT_EQ(notes->row().app.bundleIdentifier, "org.example.Notes.desktop");
  EXPECT_TRUE(shown(notes->accessLabel()));
  EXPECT_FALSE(shown(notes->neverLockedLabel()));

  // The note is read only when rows redraw. Changing neverLocked alone shows nothing until
  // lockAllNow publishes a change.
  f.neverLocked = {"org.example.Notes.desktop"};
  f.harness->lockAllNow();  // any published change redraws the rows
  f.settle();
  ASSERT_EQ(f.page->rows().size(), 2u);
  // The row view taken before the redraw is checked after it. The test therefore expects existing
  // row views to be updated, not replaced.
  EXPECT_FALSE(shown(notes->accessLabel()));
  EXPECT_TRUE(shown(notes->neverLockedLabel()));
  EXPECT_EQ(notes->neverLockedLabel()->text(),
            QStringLiteral("Never locked: this is an essential recovery tool."));
  ui::ProtectedAppRowView* mail = f.page->rows()[0];
  EXPECT_TRUE(shown(mail->accessLabel()));
  EXPECT_FALSE(shown(mail->neverLockedLabel()));
}

TEST(AppLockPage, RuleMenuOffersTheFourRulesAndMarksNoneForTheLegacyRule) {
  PageFixture f(configurationWith(true, {protectedApp("org.example.Mail.desktop", "Mail",
                                                      AppRelockRule::fiveMinutesAfterLeaving),
                                         protectedApp("org.example.Notes.desktop", "Notes",
                                                      AppRelockRule::fifteenMinutesAfterUnlock)}));
  // Mail's fiveMinutesAfterLeaving is not one of the four offered rules, so its combo selects
  // nothing (-1). Notes' fifteenMinutesAfterUnlock is item 2.
  auto* legacy = qobject_cast<QComboBox*>(f.named("Saved relock rule for Mail"));
  auto* timed = qobject_cast<QComboBox*>(f.named("Saved relock rule for Notes"));
  ASSERT_TRUE(legacy && timed);
  QStringList items;
  for (int i = 0; i < legacy->count(); ++i) {
    items << legacy->itemText(i);
  }
  EXPECT_EQ(items, QStringList({"When you leave", "5 min after unlocking", "15 min after unlocking",
                                "Never"}));
  EXPECT_EQ(legacy->currentIndex(), -1);
  EXPECT_EQ(timed->currentIndex(), 2);
  EXPECT_EQ(timed->toolTip(), "Choose when this app locks again.");

  // Choosing a rule replaces the legacy one through the coordinator.
  legacy->setFocus();
  // activated is emitted directly, as a user's pick would be. setCurrentIndex would not emit it.
  legacy->activated(0);
  f.settle();
  EXPECT_EQ(f.harness->configuration().apps[0].rule, AppRelockRule::whenYouLeave);
  EXPECT_EQ(legacy->currentIndex(), 0);
}

TEST(AppLockPage, LockOnEveryReturnPausesRowRulesButNotTheDefaultRule) {
  PageFixture f(twoApps(true));
  // Set before the session starts, so the minimize-coverage warning appears once the page redraws.
  f.coverage = {false, false};
  f.harness->startStricterSession();
  f.settle();
  // The session pauses the per-row rules, but "Lock new apps" stays usable.
  auto* menu = f.named("Saved relock rule for Mail");
  EXPECT_FALSE(menu->isEnabled());
  EXPECT_EQ(menu->toolTip(), "Your saved rule is paused during Lock on Every Return.");
  EXPECT_TRUE(f.enabled("Lock new apps"));
  EXPECT_TRUE(showsText(f.page.get(),
                        "On · selected apps relock when you leave or minimize. End this session "
                        "with authentication to restore saved rules. This session also ends when "
                        "Quellmar quits."));
  EXPECT_TRUE(
      showsText(f.page.get(),
                "Minimize relocking needs a window manager that reports minimizing. Review it in "
                "Behavior."));
  f.page->setTab(ui::AppLockTab::behavior);
  processEvents();
  EXPECT_TRUE(showsText(f.page.get(), "Saved rules are paused during Lock on Every Return."));

  // Ending the session asks the coordinator (which authenticates) and restores the rules.
  qobject_cast<QPushButton*>(f.named("End Session…"))->click();
  f.settle();
  EXPECT_FALSE(f.harness->isStricterSessionActive());
  EXPECT_TRUE(f.enabled("Saved relock rule for Mail"));
  EXPECT_FALSE(
      showsText(f.page.get(),
                "Minimize relocking needs a window manager that reports minimizing. Review it in "
                "Behavior."));
}

// With a configuration error, only Show Settings File works. Clicking the switch sends no
// protection request.
TEST(AppLockPage, SettingsFileErrorKeepsOnlyRevealingUsable) {
  PageFixture f(configurationWith(false, {}),
                "Saved protection settings could not be loaded. "
                "Protection has not started. Your settings file is "
                "unchanged.");
  EXPECT_TRUE(showsText(f.page.get(), "Protection settings unavailable"));
  EXPECT_TRUE(showsText(f.page.get(),
                        "Saved protection settings could not be loaded. Protection "
                        "has not started. Your settings file is unchanged."));
  EXPECT_TRUE(showsText(f.page.get(), "Repair or restore the file, then reopen Quellmar."));
  auto* reveal = qobject_cast<QPushButton*>(f.named("Show Settings File"));
  ASSERT_NE(reveal, nullptr);
  QTest::mouseClick(reveal, Qt::LeftButton);
  EXPECT_EQ(f.reveals, 1);
  QTest::mouseClick(f.named("App protection"), Qt::LeftButton);
  EXPECT_TRUE(f.protectionRequests.empty());
}

TEST(AppLockPage, SaveErrorAndHideFailuresAreShown) {
  PageFixture f(twoApps(true));
  EXPECT_FALSE(showsText(f.page.get(),
                         "Quellmar couldn’t hide some protected windows. Close or "
                         "hide them in the affected apps."));
  // The failing store makes the rule change fail to save. The coordinator's error text must appear
  // on the page word for word.
  f.harness.store->fails = true;
  f.harness.run(f.harness->changeDefaultRule(AppRelockRule::never));
  processEvents();
  ASSERT_TRUE(f.harness->settingsError().has_value());
  EXPECT_TRUE(showsText(f.page.get(), QString::fromStdString(*f.harness->settingsError())));

  const auto mail = f.harness.launch("org.example.Mail.desktop", 101);
  // Mail refuses to be hidden, and its prompt is left unanswered, so the coordinator records a
  // hide failure and the page shows the notice.
  f.harness.applications->setRefusesHide(mail, true);
  f.harness.authenticator->autoAnswer.reset();
  f.harness.bringToFront(mail);
  processEvents();
  ASSERT_FALSE(f.harness->hideFailures().empty());
  EXPECT_TRUE(showsText(f.page.get(),
                        "Quellmar couldn’t hide some protected windows. Close or "
                        "hide them in the affected apps."));
}

TEST(AppLockPage, SwitchAndPickerGoThroughTheirActions) {
  PageFixture f(twoApps(false));
  // The click only asks the main window to turn protection on. The coordinator state is unchanged.
  QTest::mouseClick(f.named("App protection"), Qt::LeftButton);
  EXPECT_EQ(f.protectionRequests, std::vector<bool>({true}));
  // The switch keeps showing the saved state until the coordinator changes it.
  EXPECT_FALSE(qobject_cast<ui::ToggleSwitch*>(f.named("App protection"))->isChecked());

  QTest::mouseClick(f.named("Add Apps"), Qt::LeftButton);
  // The picker receives the ids already protected, in saved order, so it can leave them out.
  EXPECT_EQ(f.pickerExisting,
            std::vector<std::string>({"org.example.Mail.desktop", "org.example.Notes.desktop"}));
  ASSERT_TRUE(f.pickerAdd);
  f.pickerAdd({protectedApp("org.example.Maps.desktop", "Maps")});
  f.settle();
  EXPECT_EQ(f.harness->configuration().apps.size(), 3u);
  EXPECT_TRUE(showsText(f.page.get(), "3 apps"));
}

// Mail's fiveMinutesAfterUnlock gives a countdown label. Notes uses the default rule and stays
// unlocked until it is left, with no countdown.
TEST(AppLockPage, OnlyDeadlineLabelsRedrawThemselvesEvery15Seconds) {
  PageFixture f(configurationWith(true, {protectedApp("org.example.Mail.desktop", "Mail",
                                                      AppRelockRule::fiveMinutesAfterUnlock),
                                         protectedApp("org.example.Notes.desktop", "Notes")}));
  const auto mail = f.harness.launch("org.example.Mail.desktop", 101);
  const auto notes = f.harness.launch("org.example.Notes.desktop", 102);
  // Every unlock comes from the owner's own yes to the prompt of that app, not from the fixture.
  f.harness.authenticator->autoAnswer.reset();
  // Bringing Notes forward leaves Mail. Mail's timed grant keeps it unlocked.
  for (const auto& target : {mail, notes}) {  // leaving Mail keeps its timed grant
    f.harness.bringToFront(target);
    ASSERT_EQ(f.harness.authenticator->openPromptCount(), 1u);
    f.settle();
    ASSERT_EQ(f.harness->accessState(target.bundleIdentifier).kind(),
              AppAccessState::Kind::authenticating);
    f.harness.authenticator->answer(true);
    f.settle();
  }
  auto* deadline = f.page->rows()[0]->accessLabel();
  auto* untilLeave = f.page->rows()[1]->accessLabel();
  ASSERT_EQ(deadline->state().kind(), AppAccessState::Kind::untilDeadline);
  ASSERT_EQ(untilLeave->state().kind(), AppAccessState::Kind::untilLeave);
  EXPECT_TRUE(deadline->isCountingDown());
  EXPECT_FALSE(untilLeave->isCountingDown());
  EXPECT_EQ(deadline->text(), "Unlocked · 5 min left");
  EXPECT_EQ(deadline->symbol(), "lock.open");

  // No published change in between: the label's own timer brings the new text.
  const auto before = f.harness.notifications.size();
  // 59 virtual seconds in, the text still reads 5 minutes. After 75 s it reads 4. The notification
  // count stays the same, so the change came from the label's own timer and not from a published
  // state change.
  f.harness.loop.advance(59);
  EXPECT_EQ(deadline->text(), "Unlocked · 5 min left");
  f.harness.loop.advance(16);  // 75 s after unlocking, the 15-second tick at 75 s has run
  EXPECT_EQ(deadline->text(), "Unlocked · 4 min left");
  EXPECT_EQ(f.harness.notifications.size(), before);

  // Leaving the deadline state stops the timer.
  f.harness->lockAllNow();
  f.settle();
  EXPECT_EQ(deadline->text(), "Locked");
  EXPECT_FALSE(deadline->isCountingDown());
}

}  // namespace
}  // namespace quellmar::testing

namespace quellmar::testing {
namespace {

// The tab switch is read as a tab list whose tabs say which one is selected, and each tab is a
// Tab stop of its own.
TEST(AppLockPage, TheTabSwitchIsReadAsTabs) {
  // Protected Apps is the tab selected when the page opens, and Behavior is not.
  PageFixture f(twoApps(true));
  for (const auto& [name, selected] : {std::pair{"Protected Apps", true}, {"Behavior", false}}) {
    SCOPED_TRACE(name);
    QWidget* tab = f.named(QString::fromUtf8(name));
    ASSERT_NE(tab, nullptr);
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(tab);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->role(), QAccessible::PageTab);
    EXPECT_EQ(read->state().selected, selected);
    EXPECT_EQ(read->parent()->role(), QAccessible::PageTabList);
    // Masks with TabFocus, so any policy that includes Tab focus, such as StrongFocus, passes.
    EXPECT_EQ(tab->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
  }
}

}  // namespace
}  // namespace quellmar::testing
