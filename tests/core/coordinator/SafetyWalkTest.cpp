// SPDX-License-Identifier: GPL-3.0-or-later
// Long random sequences of everything the coordinator can be told, on a fake desktop that knows
// which app is in front and which are hidden, with the safety promise checked after every step.
// A failure names its seed and prints the steps that led to it; rerun a seed with
// QUELLMAR_WALK_SEED=<n>; walk more seeds with QUELLMAR_WALK_SEEDS=<count>.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>

#include "support/CoordinatorHarness.h"

namespace quellmar::testing {
namespace {

// One seeded random walk. It owns its harness, draws every event from the seed, logs each event
// with the state it leaves, and checks the invariants after every step.
class Walk {
 public:
  // The same seed always yields the same sequence of draws, so a failing walk replays exactly.
  explicit Walk(std::uint32_t seed) : random_(seed) {
    using R = AppRelockRule;
    // Same five apps and rules as the shared fixture, with Notes' leave rule spelled out.
    ProtectionConfiguration configuration = configurationWith(
        true, {protectedApp("org.example.Notes", "Notes", R::whenYouLeave),
               protectedApp("org.example.Mail", "Mail", R::fiveMinutesAfterUnlock),
               protectedApp("org.example.Vault", "Vault", R::fifteenMinutesAfterUnlock),
               protectedApp("org.example.Legacy", "Legacy", R::fiveMinutesAfterLeaving),
               protectedApp("org.example.Diary", "Diary", R::never)});
    h_ = std::make_unique<CoordinatorHarness>(configuration);
    // Whether a cancelled prompt reports no is decided once per walk, so both behaviours get
    // walked.
    h_->authenticator->cancelAnswersFalse = chance(0.5);
    // Launches every bundle, including the unprotected browser, with pids 500 to 505.
    for (const char* bundle : kBundles) {
      launchNew(bundle);
    }
  }

  // One step: an event, the loop run until idle, the invariants checked.
  bool step() {
    // Thirty kinds, each equally likely. Several kinds share a case, so activation, passing time
    // and prompt answers come up more often.
    const int kind = std::uniform_int_distribution<int>(0, 29)(random_);
    act(kind);
    // Settling runs queued loop work before the state is logged and checked.
    h_->settle();
    describeState();
    return check();
  }

  // Holds every step's event line and state line, printed when a step fails.
  std::string trace() const { return log_.str(); }
  const std::string& failure() const { return failure_; }

 private:
  // Each begins with the twelve-character prefix that name strips.
  static constexpr const char* kBundles[] = {"org.example.Notes", "org.example.Mail",
                                             "org.example.Vault", "org.example.Legacy",
                                             "org.example.Diary", "org.example.Browser"};

  AppLockCoordinator& c() { return *h_->coordinator; }
  FakeApplications& apps() { return *h_->applications; }
  FakeAuthenticator& auth() { return *h_->authenticator; }
  FakeShield& shield() { return *h_->shield; }

  // Every draw uses the same generator, so the order of calls decides the walk.
  bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
  template <typename T>
  const T& pick(const std::vector<T>& items) {
    // Precondition: items is not empty. Every caller checks targets first.
    return items[std::uniform_int_distribution<std::size_t>(0, items.size() - 1)(random_)];
  }
  std::string pickBundle() {
    return kBundles[std::uniform_int_distribution<int>(0, std::size(kBundles) - 1)(random_)];
  }
  AppRelockRule pickRule() {
    // Draws 0 to 4 and casts it to a rule, giving five possible rules.
    return static_cast<AppRelockRule>(std::uniform_int_distribution<int>(0, 4)(random_));
  }
  // The fake keeps apps along with a running flag, so only the running ones can be picked.
  std::vector<AppLockTarget> running() {
    std::vector<AppLockTarget> out;
    for (const auto& app : apps().apps()) {
      if (app.running) {
        out.push_back(app.target);
      }
    }
    return out;
  }
  AppLockTarget launchNew(const std::string& bundle) {
    // Each launch gets a pid not used before in this walk, so a relaunched bundle is a new target.
    AppLockTarget target{bundle, nextPid_++};
    apps().launch(target);
    return target;
  }
  static std::string name(const AppLockTarget& t) {
    // Drops the 12-character org.example. prefix, so org.example.Notes at pid 501 logs as
    // Notes#501.
    return t.bundleIdentifier.substr(12) + "#" + std::to_string(t.processIdentifier);
  }
  std::optional<AppLockTarget> front() { return apps().frontmost; }

  // The main window's controls act while Quellmar itself is in front.
  void quellmarToFront() {
    // Nothing is in front, and the activation report marks Quellmar itself as active.
    apps().frontmost.reset();
    c().handleActivation(std::nullopt, true);
  }

  void act(int kind) {
    auto targets = running();
    switch (kind) {
      case 0:
      case 1:
      case 2:
      case 3: {  // the owner clicks an app in the Dock
        if (targets.empty()) {
          break;
        }
        const auto t = pick(targets);
        log_ << "activate " << name(t) << "\n";
        apps().bringToFront(t);
        c().handleActivation(t, false);
        break;
      }
      case 4:
        log_ << "activate Quellmar\n";
        quellmarToFront();
        break;
      case 5:
        // An activation with no target, with Quellmar not in front.
        log_ << "activate an unsupported app\n";
        apps().frontmost.reset();
        c().handleActivation(std::nullopt, false);
        break;
      case 6: {  // unhidden from the switcher, stays in the background
        if (targets.empty()) {
          break;
        }
        const auto t = pick(targets);
        log_ << "unhide " << name(t) << "\n";
        apps().unhide(t);
        c().handleUnhide(t);
        break;
      }
      case 7: {
        if (targets.empty()) {
          break;
        }
        const auto t = pick(targets);
        log_ << "quit " << name(t) << "\n";
        // The fake quits the app first, then the coordinator is told, in that order.
        apps().quit(t);
        c().handleTermination(t);
        break;
      }
      case 8: {  // a fresh instance starts in front
        const auto t = launchNew(pickBundle());
        log_ << "launch " << name(t) << "\n";
        apps().bringToFront(t);
        c().handleActivation(t, false);
        break;
      }
      case 9: {
        if (targets.empty()) {
          break;
        }
        const auto t = pick(targets);
        log_ << "minimize " << name(t) << "\n";
        // Only the coordinator is told. The fake desktop changes only through what the coordinator
        // asks of it.
        c().handleMinimize(t);
        break;
      }
      case 10: {  // away and back: the lock event, then the runtime's sweep and front report
        log_ << "sleep and wake\n";
        c().lockForSystemEvent();
        // The lock's own work settles before the sweep, which is then told which app is in front.
        // With no app in front, the front report names Quellmar.
        h_->settle();
        const auto f = front();
        c().hideLockedApps(f);
        c().handleActivation(f, !f.has_value());
        break;
      }
      case 11:
        log_ << "lock all (menu)\n";
        c().lockAllNow();
        break;
      case 12:
      case 13: {
        // Up to 400 seconds, past the five-minute deadlines, so a single step can lapse a grant.
        const double seconds = std::uniform_real_distribution<double>(0, 400)(random_);
        log_ << "time passes " << seconds << "s\n";
        h_->loop.advance(seconds);
        break;
      }
      case 14:
      case 15:
      case 16: {
        // Only an open prompt can be answered. Yes is drawn seven times in ten.
        if (!auth().hasOpenPrompt()) {
          break;
        }
        const bool ok = chance(0.7);
        log_ << "prompt answers " << ok << " (" << auth().lastReason() << ")\n";
        auth().answer(ok);
        break;
      }
      case 17: {  // a prompt already dismissed answers late with yes
        if (auth().prompts().empty()) {
          break;
        }
        const auto index =
            std::uniform_int_distribution<std::size_t>(0, auth().prompts().size() - 1)(random_);
        // Open prompts are left to the answering cases, so only closed ones answer late.
        if (auth().prompts()[index].open) {
          break;
        }
        log_ << "stale prompt " << index << " answers yes\n";
        auth().answerPrompt(index, true);
        break;
      }
      case 18:
        if (shield().isPresented) {
          log_ << "click Unlock\n";
          shield().clickUnlock();
        }
        break;
      case 19:
        if (shield().isPresented) {
          log_ << "click Return to desktop\n";
          shield().clickReturnToDesktop();
        }
        break;
      case 20: {
        if (targets.empty()) {
          break;
        }
        const auto t = pick(targets);
        const bool refuses = chance(0.5);
        log_ << name(t) << (refuses ? " refuses" : " accepts") << " hiding\n";
        // Sets this app's hide behaviour for the hides it answers from then on.
        apps().setRefusesHide(t, refuses);
        break;
      }
      case 21: {
        // One of three activation outcomes is drawn by index. The shield's bring-forward answer is
        // yes 85% of the time.
        const int outcome = std::uniform_int_distribution<int>(0, 2)(random_);
        apps().activateOutcome = static_cast<FakeApplications::ActivateOutcome>(outcome);
        shield().bringForwardAnswer = chance(0.85);
        log_ << "activation outcome " << outcome << ", shield comes forward "
             << *shield().bringForwardAnswer << "\n";
        break;
      }
      case 22: {  // App Lock page, main window
        log_ << "main window: add apps\n";
        quellmarToFront();
        // Both added bundles come from kBundles, so they may repeat each other or already be
        // protected.
        c().addApps({protectedApp(pickBundle(), "Added"), protectedApp(pickBundle(), "Other")});
        break;
      }
      case 23: {
        const auto bundle = pickBundle();
        log_ << "main window: remove " << bundle << "\n";
        quellmarToFront();
        // The task is started on the loop, and the settle after the event runs it as far as it can
        // go. Any prompt it opens is answered by later steps.
        spawn(h_->loop, c().removeApp(bundle));
        break;
      }
      case 24: {
        const auto bundle = pickBundle();
        const auto rule = pickRule();
        log_ << "main window: change rule of " << bundle << " to " << rawValue(rule) << "\n";
        quellmarToFront();
        spawn(h_->loop, c().changeRule(bundle, rule));
        break;
      }
      case 25: {
        const auto rule = pickRule();
        log_ << "main window: default rule " << rawValue(rule) << "\n";
        quellmarToFront();
        spawn(h_->loop, c().changeDefaultRule(rule));
        break;
      }
      case 26:  // the tray menu acts with any app in front
        // Toggles protection. Turning it off is a task that waits for approval, while turning it
        // on takes the app in front.
        if (c().configuration().isEnabled) {
          log_ << "menu: turn off protection\n";
          spawn(h_->loop, c().disableProtection());
        } else {
          log_ << "menu: turn on protection\n";
          c().enableProtection(front());
        }
        break;
      case 27:
        // Toggles the stricter session the same way. Ending it is a task, while starting it is
        // immediate.
        if (c().isStricterSessionActive()) {
          log_ << "menu: end Lock on Every Return\n";
          spawn(h_->loop, c().endStricterSession());
        } else {
          log_ << "menu: start Lock on Every Return\n";
          c().startStricterSession();
        }
        break;
      case 28:
        log_ << "menu: quit\n";
        // The quit's answer is dropped, so the walk carries on whether or not the quit was
        // approved.
        spawn(h_->loop, ignoreAnswer(c().prepareToQuit()));
        break;
      case 29:
        // Either releases one waiting activation, arriving or not, or makes later activations
        // wait.
        if (apps().waitingActivationCount() > 0) {
          const bool arrives = chance(0.5);
          log_ << "late activation answer " << arrives << "\n";
          apps().releaseActivation(arrives);
        } else {
          log_ << "activations wait from now on\n";
          apps().activateOutcome = FakeApplications::ActivateOutcome::waitForTest;
        }
        break;
    }
  }

  // Quitting is not modelled: the walk goes on whatever the answer.
  static Task<void> ignoreAnswer(Task<bool> task) { co_await std::move(task); }

  // Writes the state under the step's event line, so the trace pairs each event with its result.
  void describeState() {
    const auto& pending = c().pendingTarget();
    log_ << "    -> front " << (front() ? name(*front()) : "-") << ", pending "
         << (pending ? name(*pending) : "-") << ", opening "
         << (c().openingTarget() ? name(*c().openingTarget()) : "-") << ", grants";
    for (const auto& [t, grant] : c().sessions().grants()) {
      log_ << " " << name(t) << ":" << rawValue(grant.rule);
    }
    log_ << ", status \"" << c().status() << "\"\n";
  }

  // Records the reason and returns false, so check can report and stop in one statement.
  bool fail(const std::string& why) {
    failure_ = why;
    return false;
  }

  // Returns at the first broken rule, so a step reports one failure.
  bool check() {
    const double now = h_->loop.now();
    const auto& ledger = c().sessions();
    // A grant is live only strictly before its deadline. An expiry equal to now counts as lapsed.
    auto live = [&](const AppLockTarget& t) {
      auto it = ledger.grants().find(t);
      return it != ledger.grants().end() && (!it->second.expiry || *it->second.expiry > now);
    };
    const auto& pending = c().pendingTarget();

    // The promise: a protected app the owner can see in front is unlocked or behind the shield.
    // The shield covers every screen, so while it is up (for whichever app is pending) nothing
    // behind it is exposed; once it goes, an app left uncovered fails here.
    if (c().configuration().isEnabled) {
      for (const auto& app : apps().apps()) {
        const auto& t = app.target;
        // Only protected apps that are visible in front are checked.
        if (!apps().isVisibleInFront(t) || !c().protectedApp(t.bundleIdentifier)) {
          continue;
        }
        // With the shield up, anything behind it is covered, whichever app is pending.
        if (!live(t) && !shield().isPresented) {
          return fail(name(t) + " is in front, visible, without a grant or the shield");
        }
      }
    }
    // The shield is up exactly while a target waits and is not being opened.
    if (shield().isPresented != (pending.has_value() && !c().openingTarget())) {
      return fail("shield presented " + std::to_string(shield().isPresented) +
                  " but pending/opening disagree");
    }
    if (c().openingTarget() && c().openingTarget() != pending) {
      return fail("opening a target that is not the pending one");
    }
    // A pending app that is not protected is allowed only while it is being opened or with
    // protection off.
    if (pending && !c().protectedApp(pending->bundleIdentifier) && !c().openingTarget() &&
        c().configuration().isEnabled) {
      return fail("pending target is not protected");
    }
    if (pending && shield().isPresented &&
        shield().appName != c().protectedApp(pending->bundleIdentifier)->displayName) {
      return fail("the shield names another app");
    }
    // A prompt flag never outlives its prompt (otherwise Unlock would be dead forever).
    if (c().isAuthenticating() && !auth().hasOpenPrompt()) {
      return fail("isAuthenticating without an open prompt");
    }
    // A settings change in flight and its generation must exist together.
    if (c().isChangingProtection() != c().settingsGeneration().has_value()) {
      return fail("isChangingProtection and settingsGeneration disagree");
    }
    // A settings change waits on an approval prompt, so one must be open.
    if (c().isChangingProtection() && !auth().hasOpenPrompt()) {
      return fail("a settings change waits for a prompt that is not there");
    }
    if (auth().openPromptCount() > 1) {
      return fail("more than one prompt open");
    }
    for (const auto& [t, grant] : ledger.grants()) {
      // Grants exist only for usable targets of bundles still protected, so removing an app must
      // drop its grants.
      if (!t.isUsable() || !c().protectedApp(t.bundleIdentifier)) {
        return fail("grant for " + name(t) + " which is not a usable protected target");
      }
    }
    // Every deadline has a task waiting for it.
    if (ledger.nextExpiry() && !c().hasExpiryTask()) {
      return fail("a grant with a deadline but no expiry task");
    }
    return true;
  }

  std::mt19937 random_;
  std::unique_ptr<CoordinatorHarness> h_;
  // Starts at 500, so the six launches in the constructor get 500 to 505.
  std::int32_t nextPid_ = 500;
  std::ostringstream log_;
  std::string failure_;
};

// Walks 400 steps per seed. FAIL returns from the test at the first failing step, printing the
// seed, the step number, the reason and the full trace.
TEST(SafetyWalk, AProtectedAppInFrontIsAlwaysUnlockedOrShielded) {
  std::vector<std::uint32_t> seeds;
  // A single seed overrides the count. Text that strtoul cannot read becomes seed 0.
  if (const char* only = std::getenv("QUELLMAR_WALK_SEED")) {
    seeds.push_back(static_cast<std::uint32_t>(std::strtoul(only, nullptr, 10)));
  } else {
    // QUELLMAR_WALK_SEEDS=<count> walks further when hunting for rare sequences.
    const char* count = std::getenv("QUELLMAR_WALK_SEEDS");
    // Default is seeds 1 through 150. A count of 0 walks none.
    const std::uint32_t last =
        count ? static_cast<std::uint32_t>(std::strtoul(count, nullptr, 10)) : 150;
    for (std::uint32_t seed = 1; seed <= last; ++seed) {
      seeds.push_back(seed);
    }
  }
  for (const auto seed : seeds) {
    // A new Walk for each seed, so walks share no harness or state.
    Walk walk(seed);
    for (int i = 0; i < 400; ++i) {
      if (!walk.step()) {
        FAIL() << "seed " << seed << ", step " << i << ": " << walk.failure() << "\n"
               << walk.trace();
      }
    }
  }
}

}  // namespace
}  // namespace quellmar::testing
