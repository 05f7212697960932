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
