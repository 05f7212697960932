// SPDX-License-Identifier: GPL-3.0-or-later
// Orderings of late hide answers against the events around them. Whatever the order, a locked app
// in view has a shield over it, a hidden app has no hide failure recorded, and an app that may
// never be locked is never treated as locked.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "CoordinatorFixture.h"

namespace quellmar::testing {
namespace {

class HideOrderings : public CoordinatorTest {
 public:
  // Notes and Mail lock on leaving; the settings file also lists a terminal, which is kept but
  // never locked. Every locked app starts hidden, as after the start-up sweep.
  void start() {
    reset(configurationWith(
        true, {protectedApp("org.example.Notes", "Notes"), protectedApp("org.example.Mail", "Mail"),
               protectedApp("org.gnome.Terminal.desktop", "Terminal")}));
    quitAnswer.reset();
    terminal = h->launch("org.gnome.Terminal.desktop", 401);
    c().hideLockedApps(std::nullopt);
    h->settle();
  }

  // Notes refused to hide while Mail's shield was up, and was not in front: the refusal is
  // recorded, and Mail's shield is the only cover.
  void refusalUnderMailsShield() {
    h->unlock(notes);
    apps().setRefusesHide(notes, true);
    apps().hideTiming = FakeApplications::HideTiming::waitForTest;
    h->bringToFront(mail);
    apps().answerHides();
    h->settle();
    apps().hideTiming = FakeApplications::HideTiming::atOnce;
    ASSERT_TRUE(c().hideFailures().contains(notes));
    ASSERT_EQ(shield().appName, "Mail");
  }

  // Notes' shield is up and its hide is still out with the window manager.
  void notesShieldedWithItsHideOut() {
    apps().hideTiming = FakeApplications::HideTiming::waitForTest;
    h->bringToFront(notes);
    ASSERT_EQ(apps().waitingHideCount(), 1u);
  }

  void expectNotesCovered() {
    EXPECT_TRUE(shield().isPresented);
    EXPECT_EQ(shield().appName, "Notes");
    EXPECT_EQ(c().pendingTarget(), notes);
    EXPECT_TRUE(auth().hasOpenPrompt());
    EXPECT_EQ(c().status(), "Notes needs authentication");
  }

  void expectWhatIsOnScreenIsCovered() {
    const auto locked = c().lockedApplications();
    for (const auto& app : apps().apps()) {
      if (app.running && !app.hidden && locked.isLocked(app.target)) {
        EXPECT_TRUE(shield().isPresented) << app.target.bundleIdentifier << " is locked in view";
      }
    }
    for (const auto& target : c().hideFailures()) {
      EXPECT_FALSE(apps().isHidden(target)) << target.bundleIdentifier << " is hidden";
    }
    EXPECT_EQ(shield().isPresented, c().pendingTarget().has_value());
  }

  AppLockTarget terminal;
};

TEST_F(HideOrderings, EveryOrderingLeavesTheScreenCoveredAndTheRecordsTrue) {
  struct Case {
    const char* name;
    std::function<void(HideOrderings&)> steps;
    std::function<void(HideOrderings&)> expect;
  };
  const std::vector<Case> cases = {
      {"a refusal under another app's shield, then that app is unlocked",
       [](HideOrderings& t) {
         t.refusalUnderMailsShield();
         t.auth().answer(true);
         t.h->settle();
       },
       [](HideOrderings& t) { t.expectNotesCovered(); }},
      {"a refusal under another app's shield, then Back to Quellmar on that shield",
       [](HideOrderings& t) {
         t.refusalUnderMailsShield();
         t.shield().clickReturnToDesktop();
         t.h->settle();
       },
       [](HideOrderings& t) {
         t.expectNotesCovered();
         EXPECT_TRUE(t.apps().isHidden(t.mail));
       }},
      {"a refusal of the lock's hide arrives after Back to Quellmar hid the app",
       [](HideOrderings& t) {
         t.notesShieldedWithItsHideOut();
         t.shield().clickReturnToDesktop();
         t.h->settle();
         t.apps().answerNewestHide();
         t.h->settle();
         t.apps().setRefusesHide(t.notes, true);
         t.apps().answerHides();
         t.h->settle();
       },
       [](HideOrderings& t) {
         EXPECT_EQ(t.c().status(), "App hidden and protected");
         EXPECT_FALSE(t.shield().isPresented);
         EXPECT_FALSE(t.auth().hasOpenPrompt());
         EXPECT_TRUE(t.c().hideFailures().empty());
       }},
      {"a refusal of the lock's hide arrives while the quit is being confirmed",
       [](HideOrderings& t) {
         t.notesShieldedWithItsHideOut();
         t.h->start(t.c().prepareToQuit(), t.quitAnswer);
         t.apps().answerNewestHide();
         t.h->settle();
         t.apps().setRefusesHide(t.notes, true);
         t.apps().answerHides();
         t.h->settle();
         t.auth().answer(true);
         t.h->settle();
       },
       [](HideOrderings& t) {
         EXPECT_EQ(t.quitAnswer, true);
         EXPECT_TRUE(t.c().hideFailures().empty());
       }},
      {"a refusal of the lock's hide arrives before the quit's own hide succeeds",
       [](HideOrderings& t) {
         t.notesShieldedWithItsHideOut();
         t.h->start(t.c().prepareToQuit(), t.quitAnswer);
         t.apps().setRefusesHide(t.notes, true);
         t.apps().answerOldestHide();
         t.h->settle();
         t.apps().setRefusesHide(t.notes, false);
         t.apps().answerHides();
         t.h->settle();
         t.auth().answer(true);
         t.h->settle();
       },
       [](HideOrderings& t) {
         EXPECT_EQ(t.quitAnswer, true);
         EXPECT_TRUE(t.c().hideFailures().empty());
       }},
      {"a stored terminal through the sweep, Lock All and coming to the front",
       [](HideOrderings& t) {
         t.c().lockAllNow();
         t.h->settle();
         t.h->bringToFront(t.terminal);
       },
       [](HideOrderings& t) {
         EXPECT_FALSE(t.c().lockedApplications().isLocked(t.terminal));
         const auto& calls = t.apps().hideCalls;
         EXPECT_EQ(std::count(calls.begin(), calls.end(), t.terminal), 0);
         EXPECT_FALSE(t.shield().isPresented);
         EXPECT_TRUE(t.apps().isVisibleInFront(t.terminal));
         EXPECT_TRUE(t.apps().isHidden(t.notes));
       }},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    start();
    test.steps(*this);
    test.expect(*this);
    expectWhatIsOnScreenIsCovered();
    EXPECT_EQ(c().hidesInFlight(), 0u);
  }
}

}  // namespace
}  // namespace quellmar::testing
