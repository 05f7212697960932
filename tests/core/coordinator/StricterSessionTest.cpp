// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "CoordinatorFixture.h"

namespace quellmar::testing {
namespace {

using StricterSession = CoordinatorTest;

// Each case starts fresh. In the shield case Notes is brought to front, so its shield and unlock
// prompt are pending when the session is requested.
TEST_F(StricterSession, DoesNotStartWithProtectionOffWithoutAppsOrWhileAShieldIsUp) {
  struct Case {
    const char* name;
    ProtectionConfiguration configuration;
    bool shieldUp;
  };
  const Case cases[] = {
      {"protection off", standardConfiguration(false), false},
      {"no protected apps", configurationWith(true, {}), false},
      {"shield up", standardConfiguration(true), true},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    reset(tc.configuration);
    if (tc.shieldUp) {
      h->bringToFront(notes);
    }
    c().startStricterSession();
    h->settle();
    EXPECT_FALSE(c().isStricterSessionActive());
  }
}

// Mail and Diary are both unlocked with Diary in front. Starting drops both grants, hides Mail,
// and shields Diary again as the pending target.
TEST_F(StricterSession, StartingEndsEveryGrantAndShieldsTheAppInFront) {
  h->unlock(mail);
  h->unlock(diary);
  c().startStricterSession();
  h->settle();
  EXPECT_TRUE(c().isStricterSessionActive());
  EXPECT_FALSE(hasGrant(mail));
  EXPECT_FALSE(hasGrant(diary));
  EXPECT_TRUE(apps().isHidden(mail));
  EXPECT_EQ(c().pendingTarget(), diary);
  EXPECT_TRUE(shield().isPresented);
}

// During the session every grant uses whenYouLeave whatever the saved rule. Switching to another
// app or minimizing ends the grant and hides the app, while the saved rules stay as they were.
TEST_F(StricterSession, EveryUnlockEndsOnLeavingOrMinimizing) {
  c().startStricterSession();
  h->unlock(diary);
  EXPECT_EQ(grantRule(diary), AppRelockRule::whenYouLeave) << "saved rule is never";
  h->bringToFront(browser);
  EXPECT_FALSE(hasGrant(diary));
  EXPECT_TRUE(apps().isHidden(diary));

  h->unlock(vault);
  EXPECT_EQ(c().effectiveRule(vault), AppRelockRule::whenYouLeave);
  c().handleMinimize(vault);
  h->settle();
  EXPECT_FALSE(hasGrant(vault));
  EXPECT_TRUE(apps().isHidden(vault));
  EXPECT_EQ(c().configuration().apps[2].rule, AppRelockRule::fifteenMinutesAfterUnlock)
      << "saved rules untouched";
}

TEST_F(StricterSession, EndingNeedsTheOwner) {
  c().startStricterSession();
  h->settle();
  h->start(c().endStricterSession());
  EXPECT_EQ(auth().lastReason(), "End Lock on Every Return and restore your saved relock rules.");
  EXPECT_TRUE(c().isChangingProtection());
  auth().answer(false);
  h->settle();
  EXPECT_TRUE(c().isStricterSessionActive());
  EXPECT_EQ(c().status(), "Lock on Every Return stays on");
  EXPECT_FALSE(c().isChangingProtection());
}

// Setting cancelAnswersFalse to false stops the cancelled end prompt from being answered no
// automatically. That lets the late yes to prompt 0 arrive after Notes has locked and be ignored.
TEST_F(StricterSession, EndingIsAbandonedSilentlyByALockBeforeThePromptReturns) {
  c().startStricterSession();
  h->settle();
  auth().cancelAnswersFalse = false;
  h->start(c().endStricterSession());
  h->bringToFront(notes);
  auth().answerPrompt(0, true);
  h->settle();
  EXPECT_TRUE(c().isStricterSessionActive());
  EXPECT_EQ(c().status(), "Notes needs authentication");
  EXPECT_EQ(c().pendingTarget(), notes);
}

// The second yes answers Diary's new unlock prompt, and its grant now follows the saved never rule
// instead of whenYouLeave.
TEST_F(StricterSession, EndingWithAnUnlockedAppInFrontRelocksItAndRestoresTheRules) {
  c().startStricterSession();
  h->unlock(diary);
  ASSERT_EQ(c().status(), "Diary is unlocked");
  h->start(c().endStricterSession());
  auth().answer(true);
  h->settle();
  EXPECT_FALSE(c().isStricterSessionActive());
  EXPECT_EQ(c().status(), "Saved relock rules restored");
  EXPECT_FALSE(hasGrant(diary));
  EXPECT_EQ(c().pendingTarget(), diary) << "the app in front is relocked";
  EXPECT_TRUE(shield().isPresented);
  auth().answer(true);
  h->settle();
  EXPECT_EQ(grantRule(diary), AppRelockRule::never) << "the saved rule is back";
}

// With no session active, ending asks nothing. A spawned end task cancelled before it runs also
// asks nothing and leaves the session on.
TEST_F(StricterSession, EndingDoesNothingWhenOffOrWhenTheTaskIsCancelled) {
  h->start(c().endStricterSession());
  EXPECT_TRUE(auth().prompts().empty());

  c().startStricterSession();
  h->settle();
  auto handle = spawn(h->loop, c().endStricterSession());
  handle.cancel();
  h->settle();
  EXPECT_TRUE(auth().prompts().empty());
  EXPECT_TRUE(c().isStricterSessionActive());
}

}  // namespace
}  // namespace quellmar::testing
