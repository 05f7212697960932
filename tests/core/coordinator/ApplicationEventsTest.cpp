// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "CoordinatorFixture.h"

namespace quellmar::testing {
namespace {

using ApplicationEvents = CoordinatorTest;
using Update = std::pair<std::string, bool>;

// Building the coordinator only sets the status: no shield, no hide and no scheduled task until an
// event arrives.
TEST_F(ApplicationEvents, ConstructionOnlySetsTheStatus) {
  EXPECT_EQ(c().status(), "Protection is on");
  reset(standardConfiguration(false));
  EXPECT_EQ(c().status(), "Protection is off");
  EXPECT_EQ(shield().presentCount, 0);
  EXPECT_TRUE(apps().hideCalls.empty());
  EXPECT_EQ(h->loop.liveTaskCount(), 0u);
}

// Activation, unhide and the sweep all run with protection off, and none of them touches a
// protected app.
TEST_F(ApplicationEvents, ProtectionOffLeavesProtectedAppsAlone) {
  reset(standardConfiguration(false));
  h->bringToFront(notes);
  c().handleUnhide(mail);
  c().hideLockedApps(std::nullopt);
  h->settle();
  EXPECT_EQ(shield().presentCount, 0);
  EXPECT_TRUE(apps().hideCalls.empty());
  EXPECT_FALSE(c().pendingTarget());
  EXPECT_TRUE(auth().prompts().empty());
}

// A single bringToFront shows the shield, hides the app, starts the prompt and records the
// attempt. The shield gets two updates: the message, then the prompt hint flagged true.
TEST_F(ApplicationEvents, ALockedAppGetsShieldIsHiddenAndPromptsAtOnce) {
  h->bringToFront(notes);
  EXPECT_TRUE(shield().isPresented);
  EXPECT_EQ(shield().appName, "Notes");
  EXPECT_TRUE(apps().isHidden(notes));
  EXPECT_EQ(c().status(), "Notes needs authentication");
  EXPECT_EQ(
      shield().updates,
      (std::vector<Update>{{"Confirm it\u2019s you in the system prompt to open Notes.", false},
                           {"Confirm in the system authentication prompt.", true}}));
  EXPECT_EQ(auth().reasons(), std::vector<std::string>{"Unlock Notes with Quellmar."});
  EXPECT_EQ(c().pendingTarget(), notes);
  EXPECT_TRUE(c().isAuthenticating());
  ASSERT_TRUE(c().currentAttempt());
  EXPECT_EQ(c().currentAttempt()->target, notes);
  EXPECT_FALSE(c().canEditSettings());
}

// Repeat activation of the pending app hides it again but keeps the same attempt, prompt and
// shield.
TEST_F(ApplicationEvents, TheSameLockedAppAgainIsHiddenAgainWithoutASecondPrompt) {
  h->bringToFront(notes);
  const auto attempt = c().currentAttempt();
  h->bringToFront(notes);
  EXPECT_TRUE(apps().isHidden(notes));
  EXPECT_EQ(auth().prompts().size(), 1u);
  EXPECT_EQ(shield().presentCount, 1);
  EXPECT_EQ(c().currentAttempt(), attempt);
}

// Three ways of leaving: to an unprotected app, to Quellmar, and to an app with no target. Each
// must end the grant and hide the app without a second shield.
TEST_F(ApplicationEvents, LeavingAWhenYouLeaveAppEndsItsGrantAndHidesIt) {
  struct Case {
    const char* name;
    std::function<void(CoordinatorTest&)> leave;
    bool frontmostIsBrowser;
  };
  const Case cases[] = {
      {"unprotected app", [](CoordinatorTest& t) { t.h->bringToFront(t.browser); }, true},
      {"Quellmar itself", [](CoordinatorTest& t) { t.h->bringQuellmarToFront(); }, false},
      {"unsupported app",
       [](CoordinatorTest& t) {
         // Clearing the fake's frontmost and reporting no target stands for an app that cannot be
         // identified.
         t.apps().frontmost.reset();
         t.c().handleActivation(std::nullopt, false);
       },
       false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Reset per case so each one starts with a single shield presentation from the unlock.
    reset(standardConfiguration(true));
    h->unlock(notes);
    ASSERT_TRUE(apps().isVisibleInFront(notes));
    ASSERT_EQ(c().status(), "Notes is unlocked");
    tc.leave(*this);
    h->settle();
    EXPECT_FALSE(hasGrant(notes));
    EXPECT_TRUE(apps().isHidden(notes));
    EXPECT_EQ(shield().presentCount, 1) << "no shield for a leave";
    EXPECT_EQ(c().frontmostTarget(),
              tc.frontmostIsBrowser ? std::optional<AppLockTarget>(browser) : std::nullopt);
    EXPECT_EQ(c().status(), "Protection is on");
  }
}

// Returning before the deadline passes without a new shield or prompt. The expiry stays at the
// time of unlock even though 100 has passed.
TEST_F(ApplicationEvents, ATimedGrantPassesOnReturnAndKeepsItsExpiry) {
  h->unlock(mail);
  h->bringToFront(browser);
  EXPECT_FALSE(apps().isHidden(mail)) << "leaving does not end a timed grant";
  h->loop.advance(100);
  h->bringToFront(mail);
  EXPECT_EQ(shield().presentCount, 1);
  EXPECT_EQ(auth().prompts().size(), 1u);
  EXPECT_EQ(c().sessions().grants().at(mail).expiry, 1300.0);
  EXPECT_TRUE(c().hasExpiryTask());
}

// While Notes is opening, an unprotected app, Quellmar or an unknown app in front leave it alone.
// Only another protected app cancels it.
TEST_F(ApplicationEvents, WhileOpeningOnlyAnotherProtectedAppDisturbsIt) {
  apps().activateOutcome = FakeApplications::ActivateOutcome::waitForTest;
  h->bringToFront(notes);
  auth().answer(true);
  h->settle();
  ASSERT_EQ(c().openingTarget(), notes);
  EXPECT_EQ(c().status(), "Opening Notes\u2026");

  h->bringToFront(browser);
  h->bringQuellmarToFront();
  c().handleActivation(std::nullopt, false);
  EXPECT_EQ(c().openingTarget(), notes);
  EXPECT_TRUE(hasGrant(notes));

  // Mail's lock takes over: Notes loses the grant it got for opening and is hidden.
  h->bringToFront(mail);
  EXPECT_FALSE(c().openingTarget());
  EXPECT_FALSE(hasGrant(notes)) << "the app being opened loses its grant";
  EXPECT_TRUE(apps().isHidden(notes));
  EXPECT_EQ(c().pendingTarget(), mail);
  EXPECT_EQ(shield().appName, "Mail");

  // The stale activation still brings Notes forward: it is judged like any activation and gets
  // its own shield; the old unlock is not revived.
  apps().releaseActivation(true);
  // The delayed activation now lands. It is treated as a fresh activation of locked Notes, so it
  // becomes pending again and is hidden.
  h->settle();
  EXPECT_FALSE(hasGrant(notes));
  EXPECT_EQ(c().pendingTarget(), notes);
  EXPECT_TRUE(apps().isHidden(notes));
}

// Unhiding a minimized locked app just hides it again. Only a locked app that comes to the front
// gets a shield.
TEST_F(ApplicationEvents, UnhidingALockedAppHidesItAgainOrShieldsIt) {
  apps().minimize(notes);
  apps().unhide(notes);
  c().handleUnhide(notes);
  h->settle();
  EXPECT_TRUE(apps().isHidden(notes));
  EXPECT_EQ(shield().presentCount, 0) << "hidden again behind the user, no shield";

  apps().bringToFront(notes);
  c().handleUnhide(notes);
  h->settle();
  EXPECT_EQ(shield().presentCount, 1);
  EXPECT_EQ(c().pendingTarget(), notes);
}

// An app with a live grant that is unhidden behind another app is not hidden.
TEST_F(ApplicationEvents, UnhidingAnUnlockedAppInTheBackgroundLeavesIt) {
  h->unlock(diary);
  h->bringToFront(browser);
  apps().minimize(diary);
  apps().unhide(diary);
  c().handleUnhide(diary);
  EXPECT_FALSE(apps().isHidden(diary));
}

// Quitting the pending app removes the shield and clears the attempt. The prompt's later yes then
// finds no attempt, so no grant and no activation follow.
TEST_F(ApplicationEvents, TerminatingThePendingAppRemovesShieldAndIgnoresTheLateAnswer) {
  auth().cancelAnswersFalse = false;  // the prompt answers later, and says yes
  h->bringToFront(notes);
  apps().quit(notes);
  c().handleTermination(notes);
  EXPECT_FALSE(shield().isPresented);
  EXPECT_FALSE(c().pendingTarget());
  EXPECT_EQ(c().status(), "Protection is on");
  auth().answerPrompt(0, true);
  h->settle();
  EXPECT_TRUE(c().sessions().grants().empty());
  EXPECT_FALSE(c().openingTarget());
  EXPECT_TRUE(apps().activateCalls.empty());
}

// Ending the unlocked app in front drops its grant and resets the status.
TEST_F(ApplicationEvents, TheEndOfAnUnlockedAppInFrontEndsItsStatus) {
  h->unlock(notes);
  ASSERT_EQ(c().status(), "Notes is unlocked");
  apps().quit(notes);
  c().handleTermination(notes);
  EXPECT_EQ(c().status(), "Protection is on");
  EXPECT_TRUE(c().sessions().grants().empty());
}

// An activation for a process already gone neither shields nor hides.
TEST_F(ApplicationEvents, AnAppThatIsNoLongerRunningIsNeitherLockedNorPassed) {
  apps().quit(notes);
  c().handleActivation(notes, false);
  h->settle();
  EXPECT_EQ(shield().presentCount, 0);
  EXPECT_TRUE(apps().hideCalls.empty());
  EXPECT_FALSE(c().pendingTarget());
}

// hideFailures tracks the latest result per app: a failed hide adds it, while a later successful
// hide or termination removes it.
TEST_F(ApplicationEvents, HideFailuresFollowReality) {
  h->unlock(notes);
  apps().setRefusesHide(notes, true);
  h->bringToFront(browser);
  EXPECT_EQ(c().hideFailures(), std::unordered_set<AppLockTarget>{notes});

  apps().setRefusesHide(notes, false);
  c().hideLockedApps(std::nullopt);
  h->settle();
  EXPECT_TRUE(c().hideFailures().empty()) << "a later successful hide clears it";

  apps().setRefusesHide(mail, true);
  c().hideLockedApps(std::nullopt);
  h->settle();
  EXPECT_EQ(c().hideFailures().count(mail), 1u);
  apps().quit(mail);
  c().handleTermination(mail);
  EXPECT_TRUE(c().hideFailures().empty()) << "termination clears it";
}

// The sweep with vault as the front target spares vault, the unlocked diary and the unprotected
// browser, and hides every other locked app. It adds no shield beyond the one from diary's unlock.
TEST_F(ApplicationEvents, TheSweepHidesLockedAppsButSparesTheFrontAndTheUnlocked) {
  h->unlock(diary);
  h->bringToFront(browser);
  apps().hideCalls.clear();
  for (const auto& t : {notes, mail, vault, legacy}) {
    apps().unhide(t);
  }
  c().hideLockedApps(vault);
  h->settle();
  EXPECT_TRUE(apps().isHidden(notes));
  EXPECT_TRUE(apps().isHidden(mail));
  EXPECT_TRUE(apps().isHidden(legacy));
  EXPECT_FALSE(apps().isHidden(vault)) << "the target in front is judged by handleActivation";
  EXPECT_FALSE(apps().isHidden(diary)) << "unlocked";
  EXPECT_FALSE(apps().isHidden(browser)) << "unprotected";
  EXPECT_EQ(shield().presentCount, 1);
}

// A second process of the same app id is a separate target. Bringing it forward both locks it and
// counts as leaving the first.
TEST_F(ApplicationEvents, TwoInstancesOfOneAppAreSeparateTargets) {
  const auto second = h->launch("org.example.Notes", 502);
  h->unlock(notes);
  h->bringToFront(second);
  EXPECT_EQ(c().pendingTarget(), second) << "the other instance has its own lock";
  EXPECT_TRUE(apps().isHidden(notes)) << "leaving the first instance ends its grant";
}

// Checks that each published property changed by a lock sends at least one notification.
TEST_F(ApplicationEvents, EveryPublishedAssignmentNotifies) {
  h->notifications.clear();
  h->bringToFront(notes);
  auto saw = [&](CoordinatorProperty p) {
    return std::count(h->notifications.begin(), h->notifications.end(), p) > 0;
  };
  EXPECT_TRUE(saw(CoordinatorProperty::pendingTarget));
  EXPECT_TRUE(saw(CoordinatorProperty::status));
  EXPECT_TRUE(saw(CoordinatorProperty::isAuthenticating));
  EXPECT_TRUE(saw(CoordinatorProperty::sessions));
}

}  // namespace
}  // namespace quellmar::testing
