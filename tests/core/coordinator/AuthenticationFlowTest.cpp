// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "CoordinatorFixture.h"

namespace quellmar::testing {
namespace {

using AuthenticationFlow = CoordinatorTest;

// With the activation held, success already grants, hides the shield and reports opening. Only the
// release makes it unlocked and clears the pending target.
TEST_F(AuthenticationFlow, SuccessGrantsDismissesOpensAndReportsUnlocked) {
  apps().activateOutcome = FakeApplications::ActivateOutcome::waitForTest;
  h->bringToFront(vault);
  auth().answer(true);
  h->settle();
  EXPECT_FALSE(shield().isPresented);
  EXPECT_EQ(c().status(), "Opening Vault\u2026");
  EXPECT_EQ(c().openingTarget(), vault);
  EXPECT_EQ(c().pendingTarget(), vault);
  // The rule granted is the vault's fifteen-minute one.
  EXPECT_EQ(grantRule(vault), AppRelockRule::fifteenMinutesAfterUnlock);
  EXPECT_FALSE(c().isAuthenticating());

  apps().releaseActivation(true);
  h->settle();
  EXPECT_EQ(c().status(), "Vault is unlocked");
  EXPECT_FALSE(c().pendingTarget());
  EXPECT_FALSE(c().openingTarget());
  EXPECT_EQ(c().frontmostTarget(), vault);
  EXPECT_TRUE(apps().isVisibleInFront(vault));
  // The expiry counts from the unlock, at the time the fixture's clock gives.
  EXPECT_EQ(c().sessions().grants().at(vault).expiry, 1900.0);
  EXPECT_TRUE(c().hasExpiryTask());
  EXPECT_TRUE(c().canEditSettings());
}

// The prompt started on activation already counts, so extra clicks start nothing. Bringing forward
// happens once.
TEST_F(AuthenticationFlow, ClickingUnlockTwiceStartsOnePrompt) {
  h->bringToFront(notes);
  shield().clickUnlock();
  shield().clickUnlock();
  h->settle();
  EXPECT_EQ(auth().prompts().size(), 1u);
  EXPECT_EQ(shield().bringForwardCount, 1);
}

// A cancelled prompt keeps the shield and the same attempt, so Unlock starts a second prompt on
// that attempt.
TEST_F(AuthenticationFlow, ACancelledPromptKeepsTheAttemptAndUnlockTriesAgain) {
  h->bringToFront(notes);
  const auto attempt = c().currentAttempt();
  auth().answer(false);
  h->settle();
  EXPECT_FALSE(c().isAuthenticating());
  EXPECT_EQ(shield().message, "Notes stays locked. Try again when you're ready.");
  EXPECT_TRUE(shield().isPresented);
  EXPECT_EQ(c().pendingTarget(), notes);
  EXPECT_EQ(c().currentAttempt(), attempt);
  EXPECT_FALSE(hasGrant(notes));

  shield().clickUnlock();
  h->settle();
  ASSERT_EQ(auth().prompts().size(), 2u);
  auth().answer(true);
  h->settle();
  EXPECT_EQ(c().status(), "Notes is unlocked");
  EXPECT_TRUE(apps().isVisibleInFront(notes));
}

// When the shield cannot come forward no prompt starts and no task is left waiting. The message
// asks for the click that retries.
TEST_F(AuthenticationFlow, AShieldThatCannotComeForwardAsksForAClick) {
  shield().bringForwardAnswer = false;
  h->bringToFront(notes);
  EXPECT_TRUE(auth().prompts().empty());
  EXPECT_FALSE(c().isAuthenticating());
  EXPECT_FALSE(c().hasAuthenticationTask());
  EXPECT_EQ(shield().message, "Click Unlock Notes to bring the authentication prompt forward.");
  shield().bringForwardAnswer = true;
  shield().clickUnlock();
  h->settle();
  EXPECT_EQ(auth().prompts().size(), 1u);
}

// A prompt that answers "yes" after its attempt was withdrawn must never unlock anything.
TEST_F(AuthenticationFlow, StalePromptsNeverUnlock) {
  struct Case {
    const char* name;
    std::function<void(CoordinatorTest&)> event;
    // The quit request starts as a task, which runs after an answer already delivered: that
    // unlock was legitimately first, so only the other order is a stale prompt.
    bool runsAsTask = false;
  };
  const Case cases[] = {
      {"another protected app locked", [](CoordinatorTest& t) { t.h->bringToFront(t.mail); }},
      {"sleep", [](CoordinatorTest& t) { t.c().lockForSystemEvent(); }},
      {"app quit",
       [](CoordinatorTest& t) {
         t.apps().quit(t.notes);
         t.c().handleTermination(t.notes);
       }},
      {"return to desktop", [](CoordinatorTest& t) { t.shield().clickReturnToDesktop(); }},
      {"lock all, new attempt for the same app", [](CoordinatorTest& t) { t.c().lockAllNow(); }},
      {"quit requested",
       [](CoordinatorTest& t) { t.h->start(t.c().prepareToQuit(), t.quitAnswer); }, true},
  };
  // Each event is tried both with the yes still unsent and with the yes delivered but its task not
  // yet resumed. Cases that run as a task skip the second order.
  for (const bool answerBeforeEvent : {false, true}) {
    for (const auto& tc : cases) {
      if (answerBeforeEvent && tc.runsAsTask) {
        continue;
      }
      SCOPED_TRACE(std::string(tc.name) + (answerBeforeEvent ? ", answered before" : ""));
      reset(standardConfiguration(true));
      // Makes cancellation not answer no, so the prompt's yes can arrive after the event.
      auth().cancelAnswersFalse = false;
      h->bringToFront(notes);
      if (answerBeforeEvent) {
        // The yes is on its way but the task has not resumed yet when the event runs.
        auth().answerPrompt(0, true);
      }
      tc.event(*this);
      h->settle();
      // The yes is delivered again after the event. In every case it must not grant, open or
      // activate.
      auth().answerPrompt(0, true);
      h->settle();
      EXPECT_FALSE(hasGrant(notes));
      EXPECT_FALSE(c().openingTarget());
      EXPECT_TRUE(apps().activateCalls.empty());
      EXPECT_FALSE(apps().isVisibleInFront(notes));
    }
  }
}

// The fake's activation leaves Notes behind, so the coordinator takes back the grant, hides Notes
// and reports the failure without a shield.
TEST_F(AuthenticationFlow, AnUnlockedAppThatStaysBehindLosesItsGrant) {
  apps().activateOutcome = FakeApplications::ActivateOutcome::staysBehind;
  h->unlock(notes);
  EXPECT_FALSE(hasGrant(notes));
  EXPECT_TRUE(apps().isHidden(notes));
  EXPECT_FALSE(c().pendingTarget());
  EXPECT_FALSE(c().frontmostTarget());
  EXPECT_EQ(c().status(), "Could not bring Notes forward. Open it again to retry.");
  EXPECT_FALSE(shield().isPresented);
}

// When Notes can neither come forward nor be hidden, the coordinator falls back to a new lock: a
// second shield, a second prompt and a fresh attempt.
TEST_F(AuthenticationFlow, AnUnlockedAppThatNeitherArrivesNorHidesIsLockedAgain) {
  apps().activateOutcome = FakeApplications::ActivateOutcome::staysBehind;
  h->bringToFront(notes);
  apps().setRefusesHide(notes, true);
  auth().answer(true);
  h->settle();
  EXPECT_FALSE(hasGrant(notes));
  EXPECT_EQ(c().pendingTarget(), notes);
  EXPECT_TRUE(shield().isPresented);
  EXPECT_EQ(shield().presentCount, 2);
  EXPECT_EQ(auth().prompts().size(), 2u) << "a new attempt prompts again";
  EXPECT_EQ(c().status(), "Notes needs authentication");
}

// If hiding fails, Return to Desktop keeps the shield and the attempt. Once hiding works, it drops
// both without granting or activating.
TEST_F(AuthenticationFlow, ReturnToDesktopHidesOrKeepsTheShield) {
  h->bringToFront(notes);
  apps().setRefusesHide(notes, true);
  apps().unhide(notes);
  shield().clickReturnToDesktop();
  h->settle();
  EXPECT_TRUE(shield().isPresented);
  EXPECT_EQ(shield().message, "The app could not be hidden. Authenticate to continue.");
  EXPECT_EQ(c().pendingTarget(), notes);

  apps().setRefusesHide(notes, false);
  shield().clickReturnToDesktop();
  h->settle();
  EXPECT_FALSE(shield().isPresented);
  EXPECT_TRUE(apps().isHidden(notes));
  EXPECT_EQ(c().status(), "App hidden and protected");
  EXPECT_FALSE(c().pendingTarget());
  EXPECT_FALSE(c().currentAttempt());
  EXPECT_TRUE(c().sessions().grants().empty());
  EXPECT_TRUE(apps().activateCalls.empty());
}

// A click on the shield that was already dismissed starts no second prompt.
TEST_F(AuthenticationFlow, AStaleUnlockClickAfterTheShieldWentAwayDoesNothing) {
  h->bringToFront(notes);
  shield().clickReturnToDesktop();
  shield().clickStaleUnlock();
  h->settle();
  EXPECT_EQ(auth().prompts().size(), 1u);
  EXPECT_FALSE(c().isAuthenticating());
}

// Disconnecting and dropping the coordinator leaves only the pending task. It holds the
// coordinator weakly, so the late yes has nothing to act on.
TEST_F(AuthenticationFlow, APromptAnsweredAfterTheCoordinatorIsGoneChangesNothing) {
  h->bringToFront(notes);
  std::weak_ptr<AppLockCoordinator> weak = h->coordinator;
  h->connection.disconnect();
  h->coordinator.reset();
  EXPECT_TRUE(weak.expired()) << "tasks hold the coordinator weakly";
  auth().answer(true);
  h->settle();
  EXPECT_TRUE(apps().activateCalls.empty());
}

// A clock that goes back to 900 makes the grant fail the check on return, so diary is locked again
// instead of passed.
TEST_F(AuthenticationFlow, AClockThatRunsBackwardsUnlocksNothing) {
  double now = 1000;
  h->clock = [&] { return now; };
  h->unlock(diary);
  ASSERT_TRUE(hasGrant(diary));
  now = 900;
  h->bringToFront(browser);
  h->bringToFront(diary);
  EXPECT_FALSE(hasGrant(diary));
  EXPECT_EQ(c().pendingTarget(), diary);
}

}  // namespace
}  // namespace quellmar::testing
