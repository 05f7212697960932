// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "CoordinatorFixture.h"

namespace quellmar::testing {
namespace {

using LockEvents = CoordinatorTest;
// The status expected when Lock All cannot hide every locked app.
constexpr const char* kHidingFailure =
    "Quellmar couldn\u2019t hide some protected windows. Close or hide them in the affected apps.";

TEST_F(LockEvents, TimedGrantsExpireAtTheirDeadlinesOnTheVirtualClock) {
  h->unlock(mail);   // 5 minutes, at uptime 1000
  h->unlock(vault);  // 15 minutes, at uptime 1000; Mail stays visible behind it
  ASSERT_FALSE(apps().isHidden(mail));
  // Both grants share one expiry task on the loop's timer list.
  ASSERT_EQ(h->loop.pendingTimerCount(), 1u) << "one expiry task, not one per grant";

  // Mail's deadline is 300 seconds after the unlock. It holds at 0.001 seconds short and lapses at
  // exactly 300.
  h->loop.advance(299.999);
  EXPECT_TRUE(hasGrant(mail));
  h->loop.advance(0.001);
  EXPECT_FALSE(hasGrant(mail));
  EXPECT_TRUE(apps().isHidden(mail));
  EXPECT_FALSE(shield().isPresented) << "Mail was not in front";
  // Vault still has a deadline, so the task stays for it.
  EXPECT_TRUE(c().hasExpiryTask());

  // Another 600 seconds reaches Vault's 900-second deadline, counted from the same unlock.
  h->loop.advance(599.999);
  EXPECT_TRUE(hasGrant(vault));
  h->loop.advance(0.001);
  EXPECT_FALSE(hasGrant(vault));
  EXPECT_EQ(c().pendingTarget(), vault) << "the app in front gets the shield";
  EXPECT_EQ(shield().appName, "Vault");
  // No deadlines remain, so the task is gone and no timer waits.
  EXPECT_FALSE(c().hasExpiryTask());
  EXPECT_EQ(h->loop.pendingTimerCount(), 0u);
}

// Legacy is unlocked at uptime 1000. The owner leaves 50 seconds later, so the deadline is 1050 +
// 300 = 1350.
TEST_F(LockEvents, TheLegacyCountdownStartsOnLeavingAndStopsOnReturn) {
  h->unlock(legacy);
  h->loop.advance(50);
  h->bringToFront(browser);
  EXPECT_EQ(c().sessions().grants().at(legacy).expiry, 1350.0);
  EXPECT_FALSE(apps().isHidden(legacy));
  EXPECT_TRUE(c().hasExpiryTask());

  // Returning at 1200, before that deadline, clears it and stops the task.
  h->loop.advance(150);
  h->bringToFront(legacy);
  EXPECT_FALSE(c().sessions().grants().at(legacy).expiry);
  EXPECT_FALSE(c().hasExpiryTask()) << "no deadline, no task";

  // Leaving again at 1200 and waiting the full 300 seconds lapses the grant and hides the app.
  h->bringToFront(browser);
  h->loop.advance(300);
  EXPECT_FALSE(hasGrant(legacy));
  EXPECT_TRUE(apps().isHidden(legacy));
}

// Mail and Diary both hold grants. Mail is hidden, while Diary, the app in front, is shielded
// instead, even though its own rule never relocks.
TEST_F(LockEvents, LockAllNowRelocksTheAppInFront) {
  h->unlock(mail);
  h->unlock(diary);
  c().lockAllNow();
  h->settle();
  EXPECT_TRUE(c().sessions().grants().empty());
  EXPECT_TRUE(apps().isHidden(mail));
  EXPECT_EQ(c().pendingTarget(), diary);
  EXPECT_EQ(shield().appName, "Diary");
  EXPECT_FALSE(c().hasExpiryTask());
}

// Each case unlocks Mail and moves Quellmar to the front so no app gets the shield. It then checks
// the status and whether Mail's refusal was recorded.
TEST_F(LockEvents, LockAllNowReportsWhetherEverythingHid) {
  struct Case {
    bool enabled, refuses;
    const char* status;
  };
  const Case cases[] = {{true, false, "All apps locked"},
                        {true, true, kHidingFailure},
                        {false, false, "Protection is off"}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.status);
    reset(standardConfiguration(true));
    h->unlock(mail);
    h->bringQuellmarToFront();
    apps().setRefusesHide(mail, tc.refuses);
    // Turning protection off needs the owner's approval, given here before Lock All runs.
    if (!tc.enabled) {
      h->start(c().disableProtection());
      auth().answer(true);
      h->settle();
    }
    c().lockAllNow();
    h->settle();
    EXPECT_EQ(c().status(), tc.status);
    EXPECT_EQ(c().hideFailures().count(mail), tc.refuses ? 1u : 0u);
  }
}

// Lock All cancels the first prompt and opens a second one. The shield is presented again, and the
// attempt gets a new identity.
TEST_F(LockEvents, LockAllNowDuringAPromptStartsAFreshOneForTheSameApp) {
  h->bringToFront(notes);
  const auto first = c().currentAttempt();
  c().lockAllNow();
  h->settle();
  EXPECT_GE(auth().cancelCount(), 1);
  EXPECT_EQ(shield().presentCount, 2);
  ASSERT_EQ(auth().prompts().size(), 2u);
  EXPECT_EQ(auth().openPromptCount(), 1u);
  EXPECT_EQ(c().pendingTarget(), notes);
  EXPECT_NE(c().currentAttempt(), first);
}

TEST_F(LockEvents, SleepDuringAPromptDismissesEverythingAndShowsNoShield) {
  // Mail's unlock and Notes' activation account for the two prompts. Sleep hides both apps,
  // cancels the open prompt and opens none of its own.
  h->unlock(mail);
  h->bringToFront(notes);
  c().lockForSystemEvent();
  h->settle();
  EXPECT_FALSE(auth().hasOpenPrompt());
  EXPECT_FALSE(shield().isPresented);
  EXPECT_TRUE(apps().isHidden(notes));
  EXPECT_TRUE(apps().isHidden(mail));
  EXPECT_TRUE(c().sessions().grants().empty());
  EXPECT_FALSE(c().pendingTarget());
  EXPECT_FALSE(c().frontmostTarget());
  EXPECT_EQ(c().status(), "Protection is on");
  EXPECT_EQ(auth().prompts().size(), 2u) << "no new prompt until the owner is back";
  EXPECT_FALSE(c().hasExpiryTask());
}

// Each case unlocks one app on a fresh harness and minimizes it at once. Only the leave rule ends
// the grant and hides the app.
TEST_F(LockEvents, MinimizingRelocksOnlyAppsThatLockOnLeaving) {
  struct Case {
    const char* name;
    // A pointer to a fixture member, so each case can name an app whose target is assigned only
    // after reset.
    AppLockTarget CoordinatorTest::*app;
    bool grantRemains;
    bool hidden;
  };
  const Case cases[] = {
      {"when you leave", &CoordinatorTest::notes, false, true},
      {"five minutes after unlock", &CoordinatorTest::mail, true, false},
      {"never", &CoordinatorTest::diary, true, false},
      {"legacy: countdown starts", &CoordinatorTest::legacy, true, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    reset(standardConfiguration(true));
    const AppLockTarget target = this->*tc.app;
    h->unlock(target);
    c().handleMinimize(target);
    h->settle();
    EXPECT_EQ(hasGrant(target), tc.grantRemains);
    EXPECT_EQ(apps().isHidden(target), tc.hidden);
  }
  // Checked after the loop, so it relies on the Legacy case running last. That app was minimized
  // with no time passed since its unlock at 1000, so its deadline is 1000 + 300.
  EXPECT_EQ(c().sessions().grants().at(legacy).expiry, 1300.0);
}

// With protection off, the quit is answered yes at once, before any loop run.
TEST_F(LockEvents, QuittingWithProtectionOffNeedsNoPrompt) {
  reset(standardConfiguration(false));
  h->start(c().prepareToQuit(), quitAnswer);
  EXPECT_EQ(quitAnswer, true);
  EXPECT_TRUE(auth().prompts().empty());
}

// Runs once with the owner declining and once approving. The quit takes the answer, and protection
// stays on either way.
TEST_F(LockEvents, QuittingWithProtectionOnNeedsTheOwner) {
  for (const bool ok : {false, true}) {
    reset(standardConfiguration(true));
    quitAnswer.reset();
    h->bringToFront(notes);  // a pending unlock that quitting cancels
    h->start(c().prepareToQuit(), quitAnswer);
    EXPECT_FALSE(c().pendingTarget());
    EXPECT_FALSE(shield().isPresented);
    EXPECT_EQ(auth().lastReason(), "Quit Quellmar and stop protecting your apps.");
    // No answer yet while the prompt is open.
    EXPECT_FALSE(quitAnswer);
    auth().answer(ok);
    h->settle();
    EXPECT_EQ(quitAnswer, ok);
    EXPECT_FALSE(c().isChangingProtection());
    EXPECT_TRUE(c().configuration().isEnabled);
  }
}

// Each case sets up an obstacle before or during the quit, and the quit must be refused with only
// one prompt ever shown.
TEST_F(LockEvents, QuittingIsRefusedWhenItWouldLeaveALockedAppVisibleOrIsInterrupted) {
  struct Case {
    const char* name;
    std::function<void(CoordinatorTest&)> before;
    std::function<void(CoordinatorTest&)> during;
    std::size_t prompts;
  };
  const Case cases[] = {
      {"pending app will not hide",
       [](CoordinatorTest& t) {
         t.h->bringToFront(t.notes);
         t.apps().setRefusesHide(t.notes, true);
       },
       nullptr, 1},
      {"another change in flight",
       [](CoordinatorTest& t) { t.h->start(t.c().disableProtection()); }, nullptr, 1},
      {"sleep during the prompt", nullptr, [](CoordinatorTest& t) { t.c().lockForSystemEvent(); },
       1},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    reset(standardConfiguration(true));
    quitAnswer.reset();
    // A cancelled prompt gives no answer here, so in the sleep case the last prompt is answered
    // yes explicitly afterwards.
    auth().cancelAnswersFalse = false;
    if (tc.before) {
      tc.before(*this);
    }
    h->start(c().prepareToQuit(), quitAnswer);
    if (tc.during) {
      tc.during(*this);
      // The newest prompt answers yes after the sleep, yet the quit must still be refused.
      auth().answerPrompt(auth().prompts().size() - 1, true);
      h->settle();
    }
    EXPECT_EQ(quitAnswer, false);
    EXPECT_EQ(auth().prompts().size(), tc.prompts);
  }
  // Only the last case's harness is checked here.
  EXPECT_FALSE(c().isChangingProtection());
}

}  // namespace
}  // namespace quellmar::testing

namespace quellmar::testing {
namespace {

// Found by the safety walk: places where following the steps literally would leave a protected
// app in front, visible, with no grant and no shield.
using UncoveredApps = CoordinatorTest;

// Minimizing ends Notes' grant, but Notes refuses to hide and stays visible in front, so it must
// be shielded instead.
TEST_F(UncoveredApps, AMinimizedAppThatWillNotHideGetsTheShield) {
  h->unlock(notes);
  apps().setRefusesHide(notes, true);
  c().handleMinimize(notes);
  h->settle();
  EXPECT_FALSE(hasGrant(notes));
  EXPECT_TRUE(apps().isVisibleInFront(notes));
  EXPECT_EQ(c().pendingTarget(), notes);
  EXPECT_TRUE(shield().isPresented);
}

// Mail's shield is up when the owner switches to Diary behind it. Lock All must then shield Diary,
// the visible app, not Mail.
TEST_F(UncoveredApps, LockAllShieldsTheVisibleAppRatherThanOneWaitingBehindTheShield) {
  h->unlock(diary);
  h->bringToFront(mail);  // Mail waits behind its shield
  apps().setRefusesHide(diary, true);
  apps().bringToFront(diary);  // the owner switches to Diary behind the shield
  c().handleActivation(diary, false);
  h->settle();
  c().lockAllNow();
  h->settle();
  EXPECT_EQ(c().pendingTarget(), diary);
  shield().clickReturnToDesktop();  // Diary refuses to hide: the shield stays
  EXPECT_TRUE(shield().isPresented);
}

TEST_F(UncoveredApps, AGrantThatLapsesWhileItsAppIsOpenedDoesNotArriveUncovered) {
  // Activations are held unanswered, so after approval Mail stays in the opening state.
  apps().activateOutcome = FakeApplications::ActivateOutcome::waitForTest;
  h->bringToFront(mail);
  auth().answer(true);
  h->settle();
  ASSERT_EQ(c().openingTarget(), mail);
  EXPECT_TRUE(c().hasExpiryTask()) << "the deadline is watched from the grant on";
  // 300 seconds lapses Mail's five-minute grant while it is still opening.
  h->loop.advance(300);  // the opening never finishes (a hung activation)
  EXPECT_FALSE(hasGrant(mail));
  // The activation finally arrives for an app with no grant, so the app must come up shielded.
  apps().bringToFront(mail);
  c().handleActivation(mail, false);
  h->settle();
  EXPECT_FALSE(c().openingTarget());
  EXPECT_EQ(c().pendingTarget(), mail);
  EXPECT_TRUE(shield().isPresented);
}

}  // namespace
}  // namespace quellmar::testing
