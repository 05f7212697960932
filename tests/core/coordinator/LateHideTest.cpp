// SPDX-License-Identifier: GPL-3.0-or-later
// Hides answer through the loop, possibly long after they were asked for and after other events.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "CoordinatorFixture.h"

namespace quellmar::testing {
namespace {

// Every test here starts with hides left waiting until the test answers them. SetUp runs after the
// fixture's constructor has built the harness, so the timing is set on that harness. A test that
// calls reset gets a new harness and must set the timing again.
class LateHides : public CoordinatorTest {
 protected:
  void SetUp() override { apps().hideTiming = FakeApplications::HideTiming::waitForTest; }
};

// The shield and the prompt are checked while the only hide is still waiting, which shows neither
// depends on its answer. Answering it afterwards brings the in-flight count back to zero and
// records no failure.
TEST_F(LateHides, TheShieldIsUpBeforeTheHideIsAskedForAndNothingWaitsForTheAnswer) {
  h->bringToFront(notes);
  // Presented, prompting, and the hide still out with the window manager.
  EXPECT_TRUE(shield().isPresented);
  EXPECT_EQ(c().status(), "Notes needs authentication");
  EXPECT_EQ(apps().waitingHideCount(), 1u);
  EXPECT_EQ(c().hidesInFlight(), 1u);
  EXPECT_FALSE(apps().isHidden(notes));

  apps().answerHides();
  h->settle();
  EXPECT_TRUE(apps().isHidden(notes));
  EXPECT_EQ(c().hidesInFlight(), 0u);
  EXPECT_TRUE(c().hideFailures().empty());
}

// The first unlock runs with hides answered at once so it settles fully. Switching to the browser
// then ends the grant and leaves one hide waiting, set to refuse.
TEST_F(LateHides, ARefusalThatArrivesAfterTheOwnerUnlockedTheAppIsDropped) {
  apps().hideTiming = FakeApplications::HideTiming::atOnce;
  h->unlock(notes);
  ASSERT_EQ(c().status(), "Notes is unlocked");
  // Leaving ends the grant and asks for a hide; the owner returns and unlocks before it answers.
  apps().hideTiming = FakeApplications::HideTiming::waitForTest;
  apps().setRefusesHide(notes, true);
  h->bringToFront(browser);
  // Unlocking again with immediate hides gives Notes a fresh grant while the earlier hide is still
  // out.
  apps().hideTiming = FakeApplications::HideTiming::atOnce;
  apps().setRefusesHide(notes, false);
  h->unlock(notes);
  ASSERT_EQ(c().status(), "Notes is unlocked");
  // Recorded so the test can show that the late refusal presents no new shield.
  const int presented = shield().presentCount;

  // Refusal is switched back on just before the waiting hide answers, so that answer is a refusal.
  apps().setRefusesHide(notes, true);
  apps().answerHides();
  h->settle();
  EXPECT_TRUE(c().hideFailures().empty());
  EXPECT_EQ(shield().presentCount, presented);
  EXPECT_EQ(c().status(), "Notes is unlocked");
  EXPECT_TRUE(hasGrant(notes));
}

// Each interruption is tried on a fresh harness. After every hide answers, Notes must stay hidden
// and no grant of any app may survive.
TEST_F(LateHides, ALateAnswerNeverUndoesALockThatCameMeanwhile) {
  // Each case: something happens while the first hide is out, then every hide answers.
  struct Case {
    const char* name;
    std::function<void(LateHides&)> meanwhile;
  };
  const std::vector<Case> cases = {
      {"lock all", [](LateHides& t) { t.c().lockAllNow(); }},
      {"sleep", [](LateHides& t) { t.c().lockForSystemEvent(); }},
      {"another app locked", [](LateHides& t) { t.h->bringToFront(t.mail); }},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    reset(standardConfiguration(true));
    // reset built a new harness, so the waiting timing set in SetUp is gone and is set again here.
    apps().hideTiming = FakeApplications::HideTiming::waitForTest;
    h->bringToFront(notes);
    test.meanwhile(*this);
    h->settle();
    apps().answerHides();
    h->settle();
    EXPECT_TRUE(apps().isHidden(notes));
    EXPECT_FALSE(hasGrant(notes));
    EXPECT_TRUE(c().sessions().grants().empty());
    EXPECT_EQ(c().hidesInFlight(), 0u);
  }
}

TEST_F(LateHides, OnlyTheLatestHideOfAnAppSpeaksForIt) {
  // Two activations of Notes leave two hides waiting, the older one first.
  h->bringToFront(notes);
  h->bringToFront(notes);
  ASSERT_EQ(apps().waitingHideCount(), 2u);
  // The newer hide is carried out; the older one then comes back refused.
  apps().answerNewestHide();
  h->settle();
  ASSERT_TRUE(apps().isHidden(notes));
  // The older hide answers as a refusal after the newer one already hid Notes, so it must be
  // ignored.
  apps().setRefusesHide(notes, true);
  apps().answerHides();
  h->settle();
  EXPECT_TRUE(c().hideFailures().empty());
  EXPECT_EQ(c().hidesInFlight(), 0u);

  // A refusal that is the latest word counts, and the shield already up stays.
  h->bringToFront(notes);
  // Refusal is still on, so this newest hide is refused and is the latest word for Notes.
  apps().answerHides();
  h->settle();
  EXPECT_TRUE(c().hideFailures().contains(notes));
  EXPECT_EQ(c().pendingTarget(), notes);
  // One presentation over the whole test: the shield from the first activation stayed up
  // throughout.
  EXPECT_EQ(shield().presentCount, 1);
}

// With no app in front, the sweep asks every locked app to hide. Mail refuses, so it is shielded
// and prompted even though it is in the background.
TEST_F(LateHides, ABackgroundAppThatRefusesToHideIsCoveredAndPrompted) {
  apps().hideTiming = FakeApplications::HideTiming::atOnce;
  apps().setRefusesHide(mail, true);
  c().hideLockedApps(std::nullopt);
  h->settle();
  EXPECT_TRUE(c().hideFailures().contains(mail));
  EXPECT_TRUE(shield().isPresented);
  EXPECT_EQ(shield().appName, "Mail");
  EXPECT_EQ(c().pendingTarget(), mail);
  EXPECT_EQ(auth().reasons(), std::vector<std::string>{"Unlock Mail with Quellmar."});
}

TEST_F(LateHides, ReturnToDesktopWaitsForTheHideWithTheShieldUp) {
  // Notes is shielded, its hide answered and the prompt declined. Unhiding it then means Return to
  // desktop must ask for a fresh hide.
  h->bringToFront(notes);
  apps().answerHides();
  auth().answer(false);
  h->settle();
  apps().unhide(notes);
  shield().clickReturnToDesktop();
  h->settle();
  // Still covered while the window manager has not answered.
  EXPECT_TRUE(shield().isPresented);
  EXPECT_EQ(c().pendingTarget(), notes);
  apps().answerHides();
  h->settle();
  EXPECT_FALSE(shield().isPresented);
  EXPECT_EQ(c().status(), "App hidden and protected");

  // A refusal keeps the shield and says so.
  h->bringToFront(notes);
  apps().answerHides();
  auth().answer(false);
  h->settle();
  // Second round, same steps, but the hide asked for by Return to desktop is refused.
  apps().setRefusesHide(notes, true);
  shield().clickReturnToDesktop();
  h->settle();
  apps().answerHides();
  h->settle();
  EXPECT_TRUE(shield().isPresented);
  EXPECT_EQ(shield().message, "The app could not be hidden. Authenticate to continue.");
  EXPECT_TRUE(c().hideFailures().contains(notes));
}

TEST_F(LateHides, SettledCallbacksWaitForEveryHideAndANeverAnsweredOneHoldsThem) {
  bool settled = false;
  // The activation and the sleep lock leave hides waiting, and the callback registered afterwards
  // fires only once the test answers all of them.
  h->bringToFront(notes);
  c().lockForSystemEvent();
  c().whenHidesSettled([&] { settled = true; });
  h->settle();
  EXPECT_FALSE(settled);
  apps().answerHides();
  h->settle();
  EXPECT_TRUE(settled);

  bool immediately = false;
  // With nothing in flight, the callback runs before whenHidesSettled returns.
  c().whenHidesSettled([&] { immediately = true; });
  EXPECT_TRUE(immediately);
}

// Locking is judged per process. A pid that was never launched still counts as locked Notes
// because its bundle is protected, and Mail's grant covers pid 601 only.
TEST_F(LateHides, LockedApplicationsNameEveryProtectedProcessWithoutALiveGrant) {
  apps().hideTiming = FakeApplications::HideTiming::atOnce;
  auto locked = c().lockedApplications();
  EXPECT_TRUE(locked.isLocked(notes));
  EXPECT_TRUE(locked.isLocked(AppLockTarget{"org.example.Notes", 5555}));
  EXPECT_FALSE(locked.isLocked(browser));

  h->unlock(mail);
  locked = c().lockedApplications();
  EXPECT_FALSE(locked.isLocked(mail));
  EXPECT_TRUE(locked.isLocked(AppLockTarget{"org.example.Mail", 602}));
  // 301 seconds passes the five-minute deadline of Mail's grant, which is counted from the unlock.
  h->loop.advance(301);
  EXPECT_TRUE(c().lockedApplications().isLocked(mail));

  // With protection off, nothing counts as locked.
  reset(standardConfiguration(false));
  EXPECT_FALSE(c().lockedApplications().isLocked(notes));
}

}  // namespace
}  // namespace quellmar::testing
