// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "CoordinatorFixture.h"
#include "model/SupportedApplication.h"

namespace quellmar::testing {
namespace {

using SettingsChanges = CoordinatorTest;
// Expected settingsError() text both when the store fails to save and when a configuration is
// rejected before any save is tried.
constexpr const char* kSaveFailed =
    "Could not save protection settings. Your previous settings remain active.";

// Collects display names in stored order, so one comparison checks which apps were kept and how
// they were sorted.
std::vector<std::string> names(const ProtectionConfiguration& configuration) {
  std::vector<std::string> out;
  for (const auto& app : configuration.apps) {
    out.push_back(app.displayName);
  }
  return out;
}

// Protection starts off with Diary already in front. Enabling saves once and then treats Diary as
// a locked app, so it is shielded and becomes the pending target. The sweep hides other protected
// apps such as Notes. The only prompt recorded is Diary's unlock reason.
TEST_F(SettingsChanges, TurningProtectionOnShieldsTheProtectedAppInFront) {
  reset(standardConfiguration(false));
  h->bringToFront(diary);
  c().enableProtection(diary);
  h->settle();
  EXPECT_TRUE(c().configuration().isEnabled);
  ASSERT_EQ(h->store->saved.size(), 1u);
  EXPECT_TRUE(h->store->saved.back().isEnabled);
  EXPECT_EQ(c().pendingTarget(), diary);
  EXPECT_TRUE(shield().isPresented);
  EXPECT_TRUE(apps().isHidden(notes)) << "the sweep hid the other protected apps";
  EXPECT_TRUE(auth().reasons() == std::vector<std::string>{"Unlock Diary with Quellmar."})
      << "turning protection on never asks";
}

// While the owner's prompt is open, isChangingProtection is true and canEditSettings is false, so
// other edits wait for the answer.
TEST_F(SettingsChanges, TurningProtectionOffNeedsTheOwner) {
  h->unlock(diary);
  h->start(c().disableProtection());
  EXPECT_EQ(auth().lastReason(), "Turn off Quellmar app protection.");
  EXPECT_TRUE(c().isChangingProtection());
  EXPECT_FALSE(c().canEditSettings());
  auth().answer(false);
  h->settle();
  EXPECT_TRUE(c().configuration().isEnabled);
  EXPECT_EQ(c().status(), "Protection settings unchanged");
  EXPECT_FALSE(c().isChangingProtection());
  EXPECT_FALSE(c().settingsError());
  EXPECT_TRUE(hasGrant(diary)) << "a refused change keeps the grants";

  // The second attempt runs on the state left by the refusal, so a refused change must leave
  // nothing behind that blocks a retry.
  h->start(c().disableProtection());
  auth().answer(true);
  h->settle();
  EXPECT_FALSE(c().configuration().isEnabled);
  EXPECT_EQ(c().status(), "Protection is off");
  EXPECT_TRUE(c().sessions().grants().empty()) << "every saved change drops all grants";
  EXPECT_FALSE(h->store->saved.back().isEnabled);
}

// Mail's hide failure is built up during a stricter session, then protection is turned off. Both
// the session and the failure list must clear, and a hide answer that arrives later must not bring
// the failure back.
TEST_F(SettingsChanges, TurningProtectionOffEndsLockOnEveryReturnAndHideFailures) {
  c().startStricterSession();
  h->settle();
  ASSERT_TRUE(c().isStricterSessionActive());
  // Mail refuses while Notes's shield covers the screens, and is asked again; Notes is then
  // unlocked, and Mail's failure stays while that hide is out (its answer will judge Mail).
  h->bringToFront(notes);
  apps().setRefusesHide(mail, true);
  // waitForTest holds hide answers until answerHides(), so the test decides when Mail's refusal
  // lands relative to the second hide and the disable.
  apps().hideTiming = FakeApplications::HideTiming::waitForTest;
  c().hideLockedApps(notes);
  h->settle();
  apps().answerHides();
  h->settle();
  ASSERT_TRUE(c().hideFailures().contains(mail));
  c().hideLockedApps(notes);
  h->settle();
  auth().answer(true);
  h->settle();
  ASSERT_TRUE(c().canEditSettings());
  ASSERT_FALSE(c().hideFailures().empty());
  h->start(c().disableProtection());
  auth().answer(true);
  h->settle();
  EXPECT_FALSE(c().isStricterSessionActive());
  EXPECT_TRUE(c().hideFailures().empty());
  // The refusal that comes back now concerns an app that is no longer locked.
  apps().answerHides();
  h->settle();
  EXPECT_TRUE(c().hideFailures().empty());
  EXPECT_FALSE(shield().isPresented);
}

// Each case gives the old rule, the new rule, whether protection is on, and whether a prompt is
// expected. With protection on, moving to never, to a longer timer, or from a leaving-based to an
// unlock-based rule asks. Shorter timers and whenYouLeave do not ask. With protection off no case
// asks. Every case ends with exactly one save, prompted or not.
TEST_F(SettingsChanges, RuleChangesAskOnlyWhenTheyWeaken) {
  using R = AppRelockRule;
  struct Case {
    R from, to;
    bool enabled, asks;
  };
  const Case cases[] = {
      {R::fifteenMinutesAfterUnlock, R::fiveMinutesAfterUnlock, true, false},
      {R::fifteenMinutesAfterUnlock, R::whenYouLeave, true, false},
      {R::never, R::whenYouLeave, true, false},
      {R::fiveMinutesAfterLeaving, R::whenYouLeave, true, false},
      {R::whenYouLeave, R::never, true, true},
      {R::whenYouLeave, R::fiveMinutesAfterUnlock, true, true},
      {R::fiveMinutesAfterUnlock, R::fifteenMinutesAfterUnlock, true, true},
      {R::fiveMinutesAfterLeaving, R::fiveMinutesAfterUnlock, true, true},
      {R::never, R::fifteenMinutesAfterUnlock, true, true},
      {R::whenYouLeave, R::never, false, false},
      {R::fiveMinutesAfterUnlock, R::fifteenMinutesAfterUnlock, false, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::string(rawValue(tc.from)) + " -> " + std::string(rawValue(tc.to)) +
                 (tc.enabled ? " (on)" : " (off)"));
    // Resetting to a one-app configuration for each case keeps the counts of prompts and saves
    // starting from zero.
    reset(configurationWith(tc.enabled, {protectedApp("org.example.Notes", "Notes", tc.from)}));
    h->start(c().changeRule("org.example.Notes", tc.to));
    if (tc.asks) {
      ASSERT_EQ(auth().prompts().size(), 1u);
      EXPECT_EQ(auth().lastReason(), "Change when Notes locks again.");
      EXPECT_EQ(c().configuration().apps[0].rule, tc.from) << "nothing changes before the yes";
      auth().answer(true);
      h->settle();
    } else {
      EXPECT_TRUE(auth().prompts().empty());
    }
    EXPECT_EQ(c().configuration().apps[0].rule, tc.to);
    EXPECT_EQ(h->store->saved.size(), 1u);
  }
}

// Unlike per-app rules, a shorter default timer (fifteen to five minutes after unlock) still asks.
// Only a move to whenYouLeave, or protection being off, skips the prompt.
TEST_F(SettingsChanges, DefaultRuleChangesAskUnlessTheNewRuleIsWhenYouLeave) {
  using R = AppRelockRule;
  struct Case {
    R from, to;
    bool enabled, asks;
  };
  const Case cases[] = {
      {R::fifteenMinutesAfterUnlock, R::fiveMinutesAfterUnlock, true, true},
      {R::never, R::whenYouLeave, true, false},
      {R::whenYouLeave, R::never, false, false},
  };
  for (const auto& tc : cases) {
    reset(configurationWith(tc.enabled, {}, tc.from));
    h->start(c().changeDefaultRule(tc.to));
    if (tc.asks) {
      ASSERT_EQ(auth().prompts().size(), 1u);
      EXPECT_EQ(auth().lastReason(), "Change the default protection rule for new apps.");
      auth().answer(true);
      h->settle();
    } else {
      EXPECT_TRUE(auth().prompts().empty());
    }
    EXPECT_EQ(c().configuration().defaultRule, tc.to);
  }
  // No change at all: nothing is saved.
  reset(configurationWith(true, {}, R::never));
  h->start(c().changeDefaultRule(R::never));
  h->start(c().changeRule("org.example.Unknown", R::never));
  EXPECT_TRUE(h->store->saved.empty());
  EXPECT_TRUE(auth().prompts().empty());
}

// Removal is guarded whether protection is on or off. Four apps remain after Mail goes, so the
// standard configuration holds five.
TEST_F(SettingsChanges, RemovingAnAppAsksEvenWhileProtectionIsOff) {
  for (const bool enabled : {true, false}) {
    reset(standardConfiguration(enabled));
    h->start(c().removeApp("org.example.Mail"));
    ASSERT_EQ(auth().prompts().size(), 1u);
    EXPECT_EQ(auth().lastReason(), "Remove protection from Mail.");
    auth().answer(true);
    h->settle();
    EXPECT_FALSE(c().protectedApp("org.example.Mail"));
    EXPECT_EQ(c().configuration().apps.size(), 4u);
  }
}

// The batch mixes a new app with a location, a non-ASCII name, a second Notes, the coordinator's
// own identifier, a repeated Tool9, and two apps both named Alpha. Only Tool9 (first entry),
// Tool10, Eclair and the two Alphas are added.
TEST_F(SettingsChanges, AddingAppsSkipsDuplicatesAndUnsupportedSortsAndRelocks) {
  reset(configurationWith(true, {protectedApp("org.example.Notes", "notes")},
                          AppRelockRule::fifteenMinutesAfterUnlock));
  notes = h->launch("org.example.Notes", 501);
  h->unlock(notes);
  ASSERT_TRUE(hasGrant(notes));
  h->bringQuellmarToFront();

  // This app keeps its selectedLocation through the add, but its never rule is replaced by the
  // configuration's default.
  ProtectedApp located = protectedApp("org.example.Tool10", "Tool 10", AppRelockRule::never);
  located.selectedLocation = "file:///opt/tools/tool10.desktop";
  c().addApps({protectedApp("org.example.Tool9", "Tool 9"), located,
               protectedApp("org.example.Eclair", "\u00c9clair"),
               protectedApp("org.example.Notes", "Notes again"),
               protectedApp(std::string(kOwnBundleIdentifier), "Quellmar"),
               protectedApp("org.example.Tool9", "Tool 9 duplicate"),
               protectedApp("org.example.AlphaB", "Alpha"),
               protectedApp("org.example.AlphaA", "Alpha")});
  h->settle();
  // The order Alpha, Alpha, Éclair, notes, Tool 9, Tool 10 shows sorting is not bytewise.
  // Lowercase "notes" sorts before "Tool", É sorts after A, and 9 sorts before 10 by value. The
  // existing Notes keeps its lowercase name instead of "Notes again".
  EXPECT_EQ(names(c().configuration()), (std::vector<std::string>{"Alpha", "Alpha", "\u00c9clair",
                                                                  "notes", "Tool 9", "Tool 10"}));
  // AlphaB was passed before AlphaA and stays first, so entries with equal names keep their input
  // order.
  EXPECT_EQ(c().configuration().apps[0].bundleIdentifier, "org.example.AlphaB") << "stable";
  // Every added app takes the default fifteenMinutesAfterUnlock whatever rule it was given. Only
  // the existing Notes is exempt.
  for (const auto& app : c().configuration().apps) {
    if (app.bundleIdentifier != "org.example.Notes") {
      EXPECT_EQ(app.rule, AppRelockRule::fifteenMinutesAfterUnlock) << app.displayName;
    }
  }
  EXPECT_EQ(c().protectedApp("org.example.Tool10")->selectedLocation,
            "file:///opt/tools/tool10.desktop");
  EXPECT_FALSE(hasGrant(notes)) << "every save relocks";
  // The single prompt is Notes's unlock from h->unlock. The add itself asked nothing.
  EXPECT_TRUE(auth().prompts().size() == 1u) << "adding never asks";

  // Nothing new: still saved.
  const auto saves = h->store->saved.size();
  c().addApps({protectedApp("org.example.Notes", "Notes")});
  EXPECT_EQ(h->store->saved.size(), saves + 1);
}

// With the store failing, three changes are tried: an add, an approved rule change, and an
// approved disable. None alters the configuration, grants, hidden apps or status; only
// settingsError reports the failure.
TEST_F(SettingsChanges, ASaveFailureKeepsThePreviousSettingsGrantsAndScreen) {
  h->unlock(diary);
  h->bringQuellmarToFront();
  const auto before = c().configuration();
  const auto status = c().status();
  h->store->fails = true;

  c().addApps({protectedApp("org.example.Photos", "Photos")});
  h->start(c().changeRule("org.example.Notes", AppRelockRule::never));
  auth().answer(true);
  h->settle();
  h->start(c().disableProtection());
  auth().answer(true);
  h->settle();

  EXPECT_EQ(c().configuration(), before);
  EXPECT_EQ(c().settingsError(), kSaveFailed);
  EXPECT_TRUE(hasGrant(diary));
  EXPECT_FALSE(apps().isHidden(diary));
  EXPECT_EQ(c().status(), status);

  h->store->fails = false;
  c().addApps({protectedApp("org.example.Photos", "Photos")});
  EXPECT_FALSE(c().settingsError()) << "the next successful save clears the message";
}

// A display name of only spaces makes the configuration invalid. It is rejected before the store
// is called (attempts stays 0) but reported with the same message as a failed save.
TEST_F(SettingsChanges, AnInvalidConfigurationIsNeverInstalled) {
  c().addApps({protectedApp("org.example.Blank", "   ")});
  EXPECT_EQ(c().settingsError(), kSaveFailed);
  EXPECT_FALSE(c().protectedApp("org.example.Blank"));
  EXPECT_EQ(h->store->attempts, 0) << "validated before saving";
}

// A lock event during the prompt wins: the change is dropped, even after a yes.
TEST_F(SettingsChanges, LockEventsWithdrawAChangeWaitingForItsPrompt) {
  struct Case {
    const char* name;
    std::function<void(CoordinatorTest&)> event;
    bool statusIsSleep;
  };
  const Case cases[] = {
      {"protected app locked", [](CoordinatorTest& t) { t.h->bringToFront(t.notes); }, false},
      {"lock all", [](CoordinatorTest& t) { t.c().lockAllNow(); }, false},
      {"sleep", [](CoordinatorTest& t) { t.c().lockForSystemEvent(); }, true},
  };
  // Each event runs twice: once with the prompt still open, and once with a yes delivered but not
  // yet processed because settle() has not run. Either way the pending disable must be dropped.
  for (const bool answeredBeforeEvent : {false, true}) {
    for (const auto& tc : cases) {
      SCOPED_TRACE(std::string(tc.name) + (answeredBeforeEvent ? ", answered before" : ""));
      reset(standardConfiguration(true));
      h->bringQuellmarToFront();
      h->start(c().disableProtection());
      // settingsGeneration is set while a guarded change awaits its prompt. The lock event clears
      // it at once, before any settle().
      ASSERT_TRUE(c().settingsGeneration());
      if (answeredBeforeEvent) {
        auth().answer(true);  // delivered, but the change has not resumed yet
      }
      tc.event(*this);
      EXPECT_FALSE(c().settingsGeneration());
      EXPECT_FALSE(c().isChangingProtection());
      h->settle();
      EXPECT_TRUE(c().configuration().isEnabled);
      EXPECT_TRUE(h->store->saved.empty());
      // The status must not be the refusal text, so a withdrawn change is not reported as if the
      // owner had said no.
      EXPECT_NE(c().status(), "Protection settings unchanged") << "dropped silently";
      EXPECT_FALSE(c().settingsError());
    }
  }
}

// Notes is shielded with its unlock prompt open. Add, remove, rule change and stricter session are
// all refused without a store attempt or a second prompt.
TEST_F(SettingsChanges, NothingChangesWhileALockedAppIsPending) {
  h->bringToFront(notes);
  ASSERT_FALSE(c().canEditSettings());
  c().addApps({protectedApp("org.example.Photos", "Photos")});
  h->start(c().removeApp("org.example.Mail"));
  h->start(c().changeRule("org.example.Notes", AppRelockRule::fifteenMinutesAfterUnlock));
  c().startStricterSession();
  EXPECT_EQ(h->store->attempts, 0);
  EXPECT_EQ(auth().prompts().size(), 1u) << "only the unlock prompt";
  EXPECT_FALSE(c().isStricterSessionActive());
}

// Notes is granted and in front but refuses to hide. The save drops its grant, so Notes becomes
// the pending target under the shield and is recorded once in hideFailures.
TEST_F(SettingsChanges, AGrantedAppInFrontThatWillNotHideGetsTheShieldAfterASave) {
  h->unlock(notes);
  apps().setRefusesHide(notes, true);
  c().addApps({protectedApp("org.example.Photos", "Photos")});
  h->settle();
  EXPECT_FALSE(hasGrant(notes));
  EXPECT_EQ(c().pendingTarget(), notes);
  EXPECT_TRUE(shield().isPresented);
  EXPECT_EQ(c().hideFailures().count(notes), 1u);
}

// Setup applies only when protection is off, no apps exist, at least one valid app is picked, and
// the rule is not the legacy fiveMinutesAfterLeaving. Refusals return false silently, with no
// settingsError and no store attempt, unlike addApps with an invalid name.
TEST_F(SettingsChanges, FirstRunSetupActsOnlyOnUntouchedSettings) {
  using R = AppRelockRule;
  const std::vector<ProtectedApp> picked = {protectedApp("org.example.Notes", "Notes", R::never),
                                            protectedApp("org.example.Mail", "Mail", R::never)};
  struct Case {
    const char* name;
    ProtectionConfiguration start;
    std::vector<ProtectedApp> apps;
    R rule;
  };
  const Case refused[] = {
      {"protection already on", configurationWith(true, {}), picked, R::whenYouLeave},
      {"apps already exist", standardConfiguration(false), picked, R::whenYouLeave},
      {"legacy rule", configurationWith(false, {}), picked, R::fiveMinutesAfterLeaving},
      {"nothing picked", configurationWith(false, {}), {}, R::whenYouLeave},
      {"invalid app",
       configurationWith(false, {}),
       {protectedApp("org.example.X", " ")},
       R::whenYouLeave},
  };
  for (const auto& tc : refused) {
    SCOPED_TRACE(tc.name);
    reset(tc.start);
    const auto before = c().configuration();
    EXPECT_FALSE(c().applyFirstRunSetup(tc.apps, tc.rule));
    EXPECT_EQ(c().configuration(), before);
    EXPECT_FALSE(c().settingsError());
    EXPECT_EQ(h->store->attempts, 0);
  }

  // On success protection turns on, and the chosen rule becomes the default and replaces each
  // picked app's own never rule.
  reset(configurationWith(false, {}));
  EXPECT_TRUE(c().applyFirstRunSetup(picked, R::fiveMinutesAfterUnlock));
  EXPECT_TRUE(c().configuration().isEnabled);
  EXPECT_EQ(c().configuration().defaultRule, R::fiveMinutesAfterUnlock);
  for (const auto& app : c().configuration().apps) {
    EXPECT_EQ(app.rule, R::fiveMinutesAfterUnlock);
  }
  EXPECT_EQ(c().status(), "Protection is on");
}

// With no store the change still applies in memory and no error is reported.
TEST_F(SettingsChanges, WithoutAStoreChangesApplyInMemory) {
  reset(standardConfiguration(true), /*withStore=*/false);
  c().addApps({protectedApp("org.example.Photos", "Photos")});
  EXPECT_TRUE(c().protectedApp("org.example.Photos"));
  EXPECT_FALSE(c().settingsError());
}

}  // namespace
}  // namespace quellmar::testing
