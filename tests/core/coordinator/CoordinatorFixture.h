// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "support/CoordinatorHarness.h"

namespace quellmar::testing {

// Five protected apps, one per rule, and one unprotected app, all running and visible.
class CoordinatorTest : public ::testing::Test {
 public:  // the tables of cases below act on the fixture from free lambdas
  CoordinatorTest() { reset(standardConfiguration(true)); }

  static ProtectionConfiguration standardConfiguration(bool isEnabled) {
    return configurationWith(
        isEnabled,
        {protectedApp("org.example.Notes", "Notes"),
         protectedApp("org.example.Mail", "Mail", AppRelockRule::fiveMinutesAfterUnlock),
         protectedApp("org.example.Vault", "Vault", AppRelockRule::fifteenMinutesAfterUnlock),
         protectedApp("org.example.Legacy", "Legacy", AppRelockRule::fiveMinutesAfterLeaving),
         protectedApp("org.example.Diary", "Diary", AppRelockRule::never)});
  }

  void reset(ProtectionConfiguration configuration, bool withStore = true) {
    h.reset();
    h = std::make_unique<CoordinatorHarness>(std::move(configuration), withStore);
    notes = h->launch("org.example.Notes", 501);
    mail = h->launch("org.example.Mail", 601);
    vault = h->launch("org.example.Vault", 701);
    legacy = h->launch("org.example.Legacy", 801);
    diary = h->launch("org.example.Diary", 901);
    browser = h->launch("org.example.Browser", 301);
  }

  AppLockCoordinator& c() { return *h->coordinator; }
  FakeApplications& apps() { return *h->applications; }
  FakeAuthenticator& auth() { return *h->authenticator; }
  FakeShield& shield() { return *h->shield; }

  bool hasGrant(const AppLockTarget& target) { return c().sessions().grants().count(target) > 0; }
  std::optional<AppRelockRule> grantRule(const AppLockTarget& target) {
    auto it = c().sessions().grants().find(target);
    if (it == c().sessions().grants().end()) {
      return std::nullopt;
    }
    return it->second.rule;
  }

  // Declared before the harness so that a quit task still waiting at teardown never outlives it.
  std::optional<bool> quitAnswer;
  std::unique_ptr<CoordinatorHarness> h;
  AppLockTarget notes, mail, vault, legacy, diary, browser;
};

}  // namespace quellmar::testing
