// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "CoordinatorFixture.h"

namespace quellmar::testing {
namespace {

// When nobody can be asked (no polkit authority, no agent in the session), the owner is told why
// on the shield and in the status, nothing unlocks and nothing is saved. A later answered prompt
// clears the reason.
using UnavailableAuthentication = CoordinatorTest;

constexpr AuthenticationOutcome kUnavailable[] = {
    AuthenticationOutcome::noAuthenticationService,
    AuthenticationOutcome::noAuthenticationAgent,
};

TEST_F(UnavailableAuthentication, TheShieldAndStatusSayWhyAndTheAppStaysLocked) {
  for (const auto outcome : kUnavailable) {
    const std::string why = *unavailableAuthenticationMessage(outcome);
    SCOPED_TRACE(why);
    reset(standardConfiguration(true));
    h->bringToFront(notes);
    const auto attempt = c().currentAttempt();
    auth().answer(outcome);
    h->settle();

    EXPECT_EQ(shield().message, why);
    EXPECT_EQ(c().status(), why);
    EXPECT_EQ(c().authenticationProblem(), why);
    EXPECT_TRUE(shield().isPresented);
    EXPECT_FALSE(c().isAuthenticating());
    EXPECT_EQ(c().pendingTarget(), notes);
    EXPECT_EQ(c().currentAttempt(), attempt);
    EXPECT_FALSE(hasGrant(notes));
    EXPECT_TRUE(apps().activateCalls.empty());
    EXPECT_TRUE(h->store->saved.empty());

    // The owner starts an agent and clicks Unlock again: an answered prompt clears the reason.
    shield().clickUnlock();
    h->settle();
    auth().answer(false);
    h->settle();
    EXPECT_FALSE(c().authenticationProblem());
    EXPECT_EQ(shield().message, "Notes stays locked. Try again when you're ready.");
  }
}

// An agent registering (or the service appearing) withdraws the reason at once: the banner goes,
// and where the reason was the last word the shield and status say what they would have. Nothing
// unlocks, nobody is asked, and the next request finds out again.
TEST_F(UnavailableAuthentication, TheReasonIsWithdrawnWhenSomeoneMayBeThereToAsk) {
  for (const auto outcome : kUnavailable) {
    const std::string why = *unavailableAuthenticationMessage(outcome);
    SCOPED_TRACE(why);
    reset(standardConfiguration(true));
    h->bringToFront(notes);
    auth().answer(outcome);
    h->settle();
    ASSERT_EQ(c().authenticationProblem(), why);
    const auto prompts = auth().prompts().size();

    auth().availabilityMayHaveChanged.emit();
    h->settle();
    EXPECT_FALSE(c().authenticationProblem());
    EXPECT_EQ(shield().message, "Notes stays locked. Try again when you're ready.");
    EXPECT_EQ(c().status(), "Notes needs authentication");
    EXPECT_TRUE(shield().isPresented);
    EXPECT_EQ(c().pendingTarget(), notes);
    EXPECT_FALSE(hasGrant(notes));
    EXPECT_EQ(auth().prompts().size(), prompts);

    // Still nobody there: the next attempt says so again.
    shield().clickUnlock();
    h->settle();
    auth().answer(outcome);
    h->settle();
    EXPECT_EQ(c().authenticationProblem(), why);
    EXPECT_EQ(shield().message, why);
  }
}

TEST_F(UnavailableAuthentication, AWithdrawnReasonLeavesWhatWasSaidSinceAlone) {
  const std::string why =
      *unavailableAuthenticationMessage(AuthenticationOutcome::noAuthenticationAgent);
  // A refused change without a shield: the status returns to the protection state.
  reset(standardConfiguration(true));
  auth().autoOutcome = AuthenticationOutcome::noAuthenticationAgent;
  h->start(c().disableProtection());
  h->settle();
  ASSERT_EQ(c().status(), why);
  auth().availabilityMayHaveChanged.emit();
  EXPECT_FALSE(c().authenticationProblem());
  EXPECT_EQ(c().status(), "Protection is on");
  EXPECT_TRUE(c().configuration().isEnabled);

  // Something said after the reason stays; only the reason goes.
  auth().autoOutcome.reset();
  h->start(c().disableProtection());
  h->settle();
  auth().answer(AuthenticationOutcome::noAuthenticationAgent);
  h->settle();
  c().lockAllNow();
  h->settle();
  const std::string statusSince = c().status();
  ASSERT_NE(statusSince, why);
  ASSERT_TRUE(c().authenticationProblem());
  auth().availabilityMayHaveChanged.emit();
  EXPECT_FALSE(c().authenticationProblem());
  EXPECT_EQ(c().status(), statusSince);

  // Without a reason shown the report changes nothing.
  int notifications = 0;
  const auto counting = c().changed.connect([&](CoordinatorProperty) { ++notifications; });
  auth().availabilityMayHaveChanged.emit();
  EXPECT_EQ(notifications, 0);
}

TEST_F(UnavailableAuthentication, GuardedChangesAndQuittingAreRefusedWithTheReason) {
  struct Case {
    const char* name;
    std::function<void(CoordinatorTest&)> request;
    std::function<bool(CoordinatorTest&)> unchanged;
  };
  const Case cases[] = {
      {"turning protection off", [](CoordinatorTest& t) { t.h->start(t.c().disableProtection()); },
       [](CoordinatorTest& t) { return t.c().configuration().isEnabled; }},
      {"removing an app",
       [](CoordinatorTest& t) { t.h->start(t.c().removeApp("org.example.Notes")); },
       [](CoordinatorTest& t) { return t.c().protectedApp("org.example.Notes").has_value(); }},
      {"ending Lock on Every Return",
       [](CoordinatorTest& t) {
         t.c().startStricterSession();
         t.h->start(t.c().endStricterSession());
       },
       [](CoordinatorTest& t) { return t.c().isStricterSessionActive(); }},
      {"quitting", [](CoordinatorTest& t) { t.h->start(t.c().prepareToQuit(), t.quitAnswer); },
       [](CoordinatorTest& t) { return t.quitAnswer == false; }},
  };
  for (const auto outcome : kUnavailable) {
    for (const auto& tc : cases) {
      const std::string why = *unavailableAuthenticationMessage(outcome);
      SCOPED_TRACE(std::string(tc.name) + ": " + why);
      reset(standardConfiguration(true));
      auth().autoOutcome = outcome;
      const auto savesBefore = h->store->saved.size();
      tc.request(*this);
      h->settle();
      EXPECT_TRUE(tc.unchanged(*this));
      EXPECT_EQ(c().status(), why);
      EXPECT_EQ(c().authenticationProblem(), why);
      EXPECT_FALSE(c().isChangingProtection());
      EXPECT_EQ(h->store->saved.size(), savesBefore);
    }
  }
}

TEST(UnavailableAuthenticationMessage, OnlyTheTwoUnavailableOutcomesHaveOne) {
  EXPECT_FALSE(unavailableAuthenticationMessage(AuthenticationOutcome::authenticated));
  EXPECT_FALSE(unavailableAuthenticationMessage(AuthenticationOutcome::declined));
  EXPECT_EQ(unavailableAuthenticationMessage(AuthenticationOutcome::noAuthenticationAgent),
            "No authentication agent is running in this session, so Quellmar cannot ask for your "
            "password. Start your desktop's authentication agent.");
  const auto service =
      unavailableAuthenticationMessage(AuthenticationOutcome::noAuthenticationService);
  ASSERT_TRUE(service);
  EXPECT_NE(service->find("authentication service"), std::string::npos);
}

}  // namespace
}  // namespace quellmar::testing
