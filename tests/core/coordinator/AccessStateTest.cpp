// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "CoordinatorFixture.h"

namespace quellmar::testing {
namespace {

using AccessState = CoordinatorTest;

// Walks one app through every state: locked, authenticating, back to locked on dismissal, opening
// while the activation is held, and unlocked until leaving.
TEST_F(AccessState, FollowsTheLockStateOfEachApp) {
  EXPECT_EQ(c().accessState("org.example.Notes"), AppAccessState::locked());
  // An unprotected app also reports locked here.
  EXPECT_EQ(c().accessState("org.example.Browser"), AppAccessState::locked()) << "unprotected";

  // Without a shield that can come forward no prompt starts, so the state stays locked instead of
  // authenticating.
  shield().bringForwardAnswer = false;  // shield up, but no prompt could be shown
  h->bringToFront(notes);
  EXPECT_EQ(c().accessState("org.example.Notes"), AppAccessState::locked());
  shield().bringForwardAnswer = true;
  shield().clickUnlock();
  h->settle();
  EXPECT_EQ(c().accessState("org.example.Notes"), AppAccessState::authenticating());
  auth().answer(false);
  h->settle();
  EXPECT_EQ(c().accessState("org.example.Notes"), AppAccessState::locked()) << "prompt dismissed";
  shield().clickUnlock();
  h->settle();

  // waitForTest holds the activation open, which is what keeps the state at opening until
  // releaseActivation.
  apps().activateOutcome = FakeApplications::ActivateOutcome::waitForTest;
  auth().answer(true);
  h->settle();
  EXPECT_EQ(c().accessState("org.example.Notes"), AppAccessState::opening());
  apps().releaseActivation(true);
  h->settle();
  EXPECT_EQ(c().accessState("org.example.Notes"), AppAccessState::untilLeave());
  apps().activateOutcome = FakeApplications::ActivateOutcome::arrives;

  h->unlock(mail);
  EXPECT_EQ(c().accessState("org.example.Mail"), AppAccessState::untilDeadline(1300));
  h->unlock(diary);
  EXPECT_EQ(c().accessState("org.example.Diary"), AppAccessState::untilManualLock());
  h->unlock(legacy);
  // Legacy stays unlocked while in front. Once another app comes forward, its grant turns into a
  // deadline.
  EXPECT_EQ(c().accessState("org.example.Legacy"), AppAccessState::afterLeaving());
  h->bringToFront(browser);
  EXPECT_EQ(c().accessState("org.example.Legacy"), AppAccessState::untilDeadline(1300));
}

// The grant is still held, but the state follows the process, which has already quit.
TEST_F(AccessState, AGrantOfAProcessThatIsGoneShowsLocked) {
  h->unlock(diary);
  apps().quit(diary);  // the termination notice has not arrived yet
  EXPECT_TRUE(hasGrant(diary));
  EXPECT_EQ(c().accessState("org.example.Diary"), AppAccessState::locked());
}

// With protection off, every app reports protectionOff, protected or not.
TEST_F(AccessState, ProtectionOffWins) {
  reset(standardConfiguration(false));
  EXPECT_EQ(c().accessState("org.example.Notes"), AppAccessState::protectionOff());
  EXPECT_EQ(c().accessState("org.example.Browser"), AppAccessState::protectionOff());
}

}  // namespace
}  // namespace quellmar::testing
