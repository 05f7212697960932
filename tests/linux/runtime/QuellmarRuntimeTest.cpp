// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/QuellmarRuntime.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QTemporaryDir>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/QuellmarAppDelegate.h"
#include "services/InstalledAppCatalog.h"
#include "services/SystemEventMonitor.h"
#include "support/FakeApplications.h"
#include "support/FakeAuthenticator.h"
#include "support/FakeShield.h"
#include "tasks/Completion.h"
#include "tasks/VirtualTaskLoop.h"

namespace quellmar {
namespace {

using testing::FakeApplications;
using testing::FakeAuthenticator;
using testing::FakeShield;

// The desktop as the runtime sees it: what is in front and what runs, plus its notices.
class FakeWorkspace final : public RuntimeWorkspace {
 public:
  // Runs QuellmarRuntime end to end against fakes, with a settings file in a temporary directory
  // and a VirtualTaskLoop that runs all the work. The fixture's start() wires the fakes into
  // QuellmarRuntime::Services, creates the runtime, and runs the loop until idle so the startup
  // sweep is done before any check. run() adds a running app, activate() brings one to the front,
  // and unlockInFront() answers its prompt with yes. FakeWorkspace logs what the runtime tells it,
  // and FakeWindowMonitor keeps the last watched list; front is what frontmostApplication()
  // returns.
  std::optional<FrontmostApplication> front;
  // What runningRegularTargets() returns; run() appends to it, so tests that loop over cases clear
  // it between rows.
  std::vector<AppLockTarget> running;
  // Every list of locked processes the runtime handed over, in order.
  std::vector<LockedApplications> locked;
  // The last set passed to setProtectedIdentifiers, replaced whole on each call.
  std::unordered_set<std::string> protectedIds;
  // What it had been told was protected when it was first asked what runs.
  std::optional<std::unordered_set<std::string>> protectedIdsWhenFirstAsked;
  // Both queries snapshot the protected set on first use, so a test can check that the set was
  // sent before the runtime asked anything.
  std::optional<FrontmostApplication> frontmostApplication() override {
    asked();
    return front;
  }
  std::vector<AppLockTarget> runningRegularTargets() override {
    asked();
    return running;
  }
  void setProtectedIdentifiers(std::unordered_set<std::string> identifiers) override {
    protectedIds = std::move(identifiers);
  }
  void setLockedApplications(const LockedApplications& value) override { locked.push_back(value); }

 private:
  void asked() {
    if (!protectedIdsWhenFirstAsked) {
      protectedIdsWhenFirstAsked = protectedIds;
    }
  }
};

class FakeWindowMonitor final : public RuntimeWindowMonitoring {
 public:
  // The last watched list; none after stopAll.
  std::optional<std::vector<AppLockTarget>> watched;
  // Counts watch and stopAll calls alike, so a test can tell whether the runtime touched the
  // monitor at all.
  int refreshCount = 0;
  void watch(const std::vector<AppLockTarget>& targets) override {
    watched = targets;
    ++refreshCount;
  }
  void stopAll() override {
    watched.reset();
    ++refreshCount;
  }
};

// Reads the whole file byte for byte; a missing file reads as an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string kNotes = "org.example.Notes.desktop";
const std::string kMail = "org.example.Mail.desktop";
const std::string kBrowser = "org.example.Browser.desktop";

// Notes relocks whenYouLeave and Mail relocks fiveMinutesAfterUnlock. extraApp, if given, is one
// more JSON object appended to the apps array.
std::string settingsJson(bool enabled, const std::string& extraApp = {}) {
  std::string apps =
      R"({"bundleIdentifier":"org.example.Notes.desktop","displayName":"Notes","rule":"whenYouLeave"},)"
      R"({"bundleIdentifier":"org.example.Mail.desktop","displayName":"Mail","rule":"fiveMinutesAfterUnlock"})";
  if (!extraApp.empty()) {
    apps += "," + extraApp;
  }
  return std::string(R"({"apps":[)") + apps + R"(],"defaultRule":"whenYouLeave","isEnabled":)" +
         (enabled ? "true" : "false") + R"(,"version":1})";
}

class QuellmarRuntimeTest : public ::testing::Test {
 public:  // the tables of cases act on the fixture from free lambdas
  // Binary mode keeps the contents byte for byte, which the bad-file case later compares against.
  void writeSettings(const std::string& contents) {
    std::ofstream(settingsPath(), std::ios::binary) << contents;
  }
  std::string settingsPath() const { return dir.filePath("protection.json").toStdString(); }

  void start() {
    QuellmarRuntime::Services services;
    services.loop = &loop;
    services.settingsFile = settingsPath();
    // The factories hand over the fixture's shared fakes, so the test and the runtime hold the
    // same objects. A replaced pointer is used only by the next start().
    services.makeAuthenticator = [this] { return authenticator; };
    services.makeApplications = [this] { return applications; };
    services.makeShield = [this] { return shield; };
    // The runtime passes in its minimize handler, which is kept so tests can report a minimize.
    // The monitor itself goes to the runtime, and the fixture keeps only a raw pointer to it.
    services.makeWindowMonitor = [this](QuellmarRuntime::MinimizeAction action) {
      minimize = std::move(action);
      auto monitor = std::make_unique<FakeWindowMonitor>();
      windowMonitor = monitor.get();
      return monitor;
    };
    services.workspace = &workspace;
    services.systemEvents = &events;
    // Every launch is recorded, and its result follows launchSucceeds.
    services.launch = [this](const QUrl& url) {
      launched.push_back(url);
      return launchSucceeds;
    };
    // The runtime's own pid, which tests use to put Quellmar's own window in front.
    services.ownProcessIdentifier = kOwnPid;
    runtime = QuellmarRuntime::create(std::move(services));
    loop.runUntilIdle();
  }

  // A running app; the user brings it to the front.
  AppLockTarget run(const std::string& id, std::int32_t pid) {
    AppLockTarget target{id, pid};
    applications->launch(target);
    workspace.running.push_back(target);
    return target;
  }
  // regular=false stands for a non-regular process of the same program. The activation signal is
  // emitted only after workspace.front names the app.
  void activate(const AppLockTarget& target, bool regular = true) {
    applications->bringToFront(target);
    workspace.front = FrontmostApplication{target.processIdentifier, target, regular};
    workspace.didActivate.emit();
    loop.runUntilIdle();
  }
  // Fronts the app, grants the prompt, drains the loop, and asserts that a grant now exists for
  // it.
  void unlockInFront(const AppLockTarget& target) {
    activate(target);
    authenticator->answer(true);
    loop.runUntilIdle();
    ASSERT_TRUE(runtime->coordinator().sessions().grants().count(target));
  }

  static constexpr std::int32_t kOwnPid = 4242;
  QTemporaryDir dir;
  VirtualTaskLoop loop;
  std::shared_ptr<FakeAuthenticator> authenticator = std::make_shared<FakeAuthenticator>();
  std::shared_ptr<FakeApplications> applications = std::make_shared<FakeApplications>();
  std::shared_ptr<FakeShield> shield = std::make_shared<FakeShield>();
  FakeWorkspace workspace;
  // Built on connections to no bus, so system events come only from signals the tests emit.
  SystemEventMonitor events{QDBusConnection(QString()), QDBusConnection(QString()), loop, {}};
  FakeWindowMonitor* windowMonitor = nullptr;
  QuellmarRuntime::MinimizeAction minimize;
  std::vector<QUrl> launched;
  bool launchSucceeds = true;
  std::shared_ptr<QuellmarRuntime> runtime;
};

TEST_F(QuellmarRuntimeTest, LoadsSettingsOrStartsOffLeavingABadFileUntouched) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    bool expectError;
    bool expectEnabled;
  };
  // A garbled file and a version-2 file both set the configuration error and fall back to the
  // default configuration. A missing file is not an error and simply starts with protection off.
  const std::vector<Case> cases = {
      {"no file", std::nullopt, false, false},
      {"a valid file", settingsJson(true), false, true},
      {"garbled", std::string("{\"apps\": [tru"), true, false},
      {"a newer version",
       std::string(R"({"apps":[],"defaultRule":"whenYouLeave","isEnabled":true,"version":2})"),
       true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous row's file; on a missing file std::remove just returns an error code.
    std::remove(settingsPath().c_str());
    if (c.file) {
      writeSettings(*c.file);
    }
    start();
    EXPECT_EQ(runtime->configurationError().has_value(), c.expectError);
    if (c.expectError) {
      EXPECT_EQ(*runtime->configurationError(), QuellmarRuntime::kConfigurationErrorText);
      EXPECT_EQ(runtime->coordinator().configuration(), defaultConfiguration());
      // The store is kept, but the switch refuses: the file stays exactly as it was.
      ASSERT_NE(runtime->store(), nullptr);
      runtime->setProtection(true);
      loop.runUntilIdle();
      // The attempt to turn protection on must leave the bad file byte-identical.
      EXPECT_EQ(readFile(settingsPath()), *c.file);
    }
    EXPECT_EQ(runtime->coordinator().configuration().isEnabled, c.expectEnabled);
    if (!c.file) {
      EXPECT_FALSE(std::ifstream(settingsPath()).good()) << "created before any change was saved";
    }
    // Dropping the runtime makes the next row's start() build a fresh one.
    runtime.reset();
  }
}

TEST_F(QuellmarRuntimeTest, StartupSweepHidesLockedAppsAndLocksTheOneInFront) {
  writeSettings(settingsJson(true));
  auto notes = run(kNotes, 501);
  auto mail = run(kMail, 601);
  // Mail is in front before start(), so the startup sweep gives it the pending prompt and the
  // shield. Notes, in the background, is only hidden.
  applications->bringToFront(mail);
  workspace.front = FrontmostApplication{601, mail, true};
  start();
  EXPECT_TRUE(applications->isHidden(notes));
  EXPECT_EQ(runtime->coordinator().pendingTarget(), mail);
  EXPECT_TRUE(shield->isPresented);
}

// The workspace reports a process under a protected identifier whenever any of its identities
// names one, so it must know them before the first sweep and after every change.
TEST_F(QuellmarRuntimeTest, TheWorkspaceKnowsWhatIsProtectedBeforeItIsFirstAsked) {
  // Protection is off, yet both configured apps must already be known when the workspace is first
  // queried.
  writeSettings(settingsJson(false));
  start();
  const std::unordered_set<std::string> configured{kNotes, kMail};
  EXPECT_EQ(workspace.protectedIdsWhenFirstAsked, configured);
  // Adding an app must extend the set once the loop has run.
  runtime->coordinator().addApps(
      {{kBrowser, "Browser", AppRelockRule::whenYouLeave, std::nullopt}});
  loop.runUntilIdle();
  EXPECT_EQ(workspace.protectedIds, (std::unordered_set<std::string>{kNotes, kMail, kBrowser}));
}

// A settings file may still list an app that is never locked (kept, and shown "Never locked"):
// no desktop is told to lock it, to prefer its identity, or to hide it, whatever the backend.
TEST_F(QuellmarRuntimeTest, AStoredTerminalIsNeverALockTarget) {
  constexpr const char* kTerminal = "org.gnome.Terminal.desktop";
  writeSettings(settingsJson(
      true, R"({"bundleIdentifier":"org.gnome.Terminal.desktop","displayName":"Terminal",)"
            R"("rule":"whenYouLeave"})"));
  auto terminal = run(kTerminal, 401);
  auto notes = run(kNotes, 501);
  start();
  // The terminal stays in the configuration as the third app.
  ASSERT_EQ(runtime->coordinator().configuration().apps.size(), 3u);
  EXPECT_FALSE(workspace.protectedIds.contains(kTerminal));
  ASSERT_FALSE(workspace.locked.empty());
  EXPECT_FALSE(workspace.locked.back().isLocked(terminal));
  EXPECT_TRUE(workspace.locked.back().isLocked(notes));
  EXPECT_FALSE(applications->isHidden(terminal));
  EXPECT_TRUE(applications->isHidden(notes));

  activate(terminal);
  // Even with the terminal in front, Lock All presents no shield and leaves it visible.
  runtime->coordinator().lockAllNow();
  loop.runUntilIdle();
  EXPECT_FALSE(shield->isPresented);
  EXPECT_TRUE(applications->isVisibleInFront(terminal));
}

TEST_F(QuellmarRuntimeTest, ActivationsReachTheCoordinatorOnlyForRegularApps) {
  writeSettings(settingsJson(true));
  start();
  auto notes = run(kNotes, 501);
  activate(notes, /*regular=*/false);  // a panel or background helper of the same program
  EXPECT_FALSE(runtime->coordinator().pendingTarget());
  EXPECT_FALSE(shield->isPresented);

  // A regular activation of the same app is judged: Notes becomes the pending target and is
  // hidden.
  activate(notes);
  EXPECT_EQ(runtime->coordinator().pendingTarget(), notes);
  EXPECT_TRUE(applications->isHidden(notes));

  // Quellmar's own window in front: reported with no target and as our own app.
  workspace.front =
      FrontmostApplication{kOwnPid, AppLockTarget{"io.quellmar.Quellmar.desktop", kOwnPid}, true};
  workspace.didActivate.emit();
  loop.runUntilIdle();
  // The entry names a target, yet the coordinator records none, because the pid is the one given
  // to the runtime as its own.
  EXPECT_EQ(runtime->coordinator().frontmostTarget(), std::nullopt);
}

TEST_F(QuellmarRuntimeTest, SystemEventsLockOrSweepAsTheirRowSays) {
  enum class Expect { lockedAway, lockedAndShielded, swept };
  struct Case {
    const char* name;
    std::function<void(QuellmarRuntimeTest&)> fire;
    Expect expect;
  };
  // lockedAway expects no grants, Notes hidden and no shield. lockedAndShielded expects no grants
  // and, with Notes still in front, a prompt for it behind the shield. swept expects Notes to keep
  // its grant and Mail, showing without one, to be hidden.
  const std::vector<Case> cases = {
      {"sleep", [](auto& t) { t.events.willSleep.emit(nullptr); }, Expect::lockedAway},
      {"session resigned", [](auto& t) { t.events.sessionDidResignActive.emit(); },
       Expect::lockedAway},
      {"screen locked", [](auto& t) { t.events.screenLocked.emit(); }, Expect::lockedAway},
      {"screen configuration changed", [](auto& t) { t.events.screenParametersChanged.emit(); },
       Expect::lockedAndShielded},
      {"wake", [](auto& t) { t.events.didWake.emit(); }, Expect::swept},
      {"session active", [](auto& t) { t.events.sessionDidBecomeActive.emit(); }, Expect::swept},
      {"screen unlocked", [](auto& t) { t.events.screenUnlocked.emit(); }, Expect::swept},
      {"app launched", [](auto& t) { t.workspace.didLaunch.emit(); }, Expect::swept},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh fakes for each row; start() installs them through the factories, and the previous
    // row's runtime was dropped at the end of that row.
    applications = std::make_shared<FakeApplications>();
    authenticator = std::make_shared<FakeAuthenticator>();
    shield = std::make_shared<FakeShield>();
    // run() appends to this list, so it is cleared before each row adds Notes and Mail again.
    workspace.running.clear();
    writeSettings(settingsJson(true));
    start();
    auto notes = run(kNotes, 501);
    auto mail = run(kMail, 601);
    unlockInFront(notes);
    if (c.expect == Expect::swept) {
      // Mail shows behind Notes without an unlock (it was started while the user was away).
      applications->unhide(mail);
    }
    c.fire(*this);
    // Sleep hides everything before the slot returns, so nothing shows on resume.
    loop.runUntilIdle();
    switch (c.expect) {
      case Expect::lockedAway:
        EXPECT_TRUE(runtime->coordinator().sessions().grants().empty());
        EXPECT_TRUE(applications->isHidden(notes));
        EXPECT_FALSE(shield->isPresented);
        EXPECT_EQ(runtime->coordinator().status(), "Protection is on");
        break;
      case Expect::lockedAndShielded:
        EXPECT_TRUE(runtime->coordinator().sessions().grants().empty());
        EXPECT_EQ(runtime->coordinator().pendingTarget(), notes);
        EXPECT_TRUE(shield->isPresented);
        break;
      case Expect::swept:
        EXPECT_TRUE(applications->isHidden(mail));
        EXPECT_FALSE(applications->isHidden(notes));
        EXPECT_TRUE(runtime->coordinator().sessions().grants().count(notes));
        break;
    }
    runtime.reset();
  }
}

TEST_F(QuellmarRuntimeTest, UnhideAndTerminationAreJudgedByTheirTarget) {
  writeSettings(settingsJson(true));
  start();
  auto notes = run(kNotes, 501);
  auto mail = run(kMail, 601);
  auto browser = run(kBrowser, 301);
  // With the browser in front, Mail is restored in two ways that the runtime must tell apart.
  activate(browser);
  // Restored in the background: hidden again, with no shield and no prompt.
  applications->unhide(mail);
  workspace.didUnhide.emit(mail);
  loop.runUntilIdle();
  EXPECT_TRUE(applications->isHidden(mail));
  EXPECT_FALSE(shield->isPresented);
  EXPECT_EQ(runtime->coordinator().pendingTarget(), std::nullopt);

  // Restored on its way to the front (the active window still names the browser): shield and
  // prompt at once, as for the app in front, and the browser is left.
  applications->unhide(mail);
  workspace.didUnhideToFront.emit(mail);
  loop.runUntilIdle();
  EXPECT_TRUE(applications->isHidden(mail));
  EXPECT_TRUE(shield->isPresented);
  EXPECT_EQ(runtime->coordinator().pendingTarget(), mail);
  EXPECT_EQ(runtime->coordinator().status(), "Mail needs authentication");
  // The activation that follows is the same app: no second prompt.
  const auto prompts = authenticator->prompts().size();
  activate(mail);
  EXPECT_EQ(authenticator->prompts().size(), prompts);
  // The prompt for Mail is answered with no before Notes is unlocked.
  authenticator->answer(false);
  loop.runUntilIdle();

  unlockInFront(notes);
  const int refreshes = windowMonitor->refreshCount;
  workspace.didTerminate.emit(std::nullopt);  // an app Quellmar never knew: nothing at all
  EXPECT_EQ(windowMonitor->refreshCount, refreshes);
  applications->quit(notes);
  // Notes was the first app run, so its entry is the first one in the list.
  workspace.running.erase(workspace.running.begin());
  workspace.didTerminate.emit(notes);
  EXPECT_FALSE(runtime->coordinator().sessions().grants().count(notes));
  // Ending a known app drops its grant and refreshes the window monitor.
  EXPECT_GT(windowMonitor->refreshCount, refreshes);
}

TEST_F(QuellmarRuntimeTest, WindowMonitorWatchesAppsThatRelockOnLeaving) {
  // An app whose rule is fiveMinutesAfterLeaving, added to the usual two.
  const std::string legacy =
      R"({"bundleIdentifier":"org.example.Legacy.desktop","displayName":"Legacy","rule":"fiveMinutesAfterLeaving"})";
  writeSettings(settingsJson(false, legacy));
  auto notes = run(kNotes, 501);
  auto mail = run(kMail, 601);
  auto legacyApp = run("org.example.Legacy.desktop", 801);
  run(kBrowser, 301);
  start();
  EXPECT_EQ(windowMonitor->watched, std::nullopt) << "protection off watches nothing";

  runtime->setProtection(true);
  loop.runUntilIdle();
  // Only apps that relock on leaving are watched: Notes and Legacy. Mail relocks after unlock, and
  // the browser is not protected.
  EXPECT_EQ(windowMonitor->watched, (std::vector<AppLockTarget>{notes, legacyApp}));

  runtime->coordinator().startStricterSession();
  // In the stricter session Mail is watched too, already without a loop run.
  EXPECT_EQ(windowMonitor->watched, (std::vector<AppLockTarget>{notes, mail, legacyApp}));

  // A minimize reported by the monitor reaches the coordinator.
  unlockInFront(notes);
  // Calling the stored handler stands in for the monitor seeing Notes minimized; its grant must be
  // gone at once.
  minimize(notes);
  EXPECT_FALSE(runtime->coordinator().sessions().grants().count(notes));
}

TEST_F(QuellmarRuntimeTest, TheWorkspaceLearnsWhatIsLockedBeforeAnUnlockedAppComesBack) {
  writeSettings(settingsJson(true));
  start();
  const std::unordered_set<std::string> both{kNotes, kMail};
  ASSERT_FALSE(workspace.locked.empty());
  // Right after start both apps are locked, and the second set, of unlocked processes, is empty.
  EXPECT_EQ(workspace.locked.back(), (LockedApplications{both, {}}));
  auto notes = run(kNotes, 501);
  // When the coordinator brings the unlocked app forward, the workspace already knows.
  std::optional<LockedApplications> knownAtActivation;
  // onActivated fires when the runtime fronts the app after the unlock. It snapshots what the
  // workspace had last been told at that moment.
  applications->onActivated = [this, &knownAtActivation](const AppLockTarget&) {
    knownAtActivation = workspace.locked.back();
  };
  unlockInFront(notes);
  ASSERT_TRUE(knownAtActivation);
  EXPECT_EQ(*knownAtActivation, (LockedApplications{both, {notes}}));
  // Lock All relocks it; protection off locks nothing; unchanged sets are not sent again.
  runtime->coordinator().lockAllNow();
  EXPECT_EQ(workspace.locked.back(), (LockedApplications{both, {}}));
  const auto sent = workspace.locked.size();
  // A second Lock All changes nothing, so nothing new is sent.
  runtime->coordinator().lockAllNow();
  EXPECT_EQ(workspace.locked.size(), sent);
  // Turning protection off goes through the authenticator, and autoAnswer lets that prompt pass
  // without a manual answer.
  authenticator->autoAnswer = true;
  runtime->setProtection(false);
  loop.runUntilIdle();
  // With protection off, an empty LockedApplications is sent.
  EXPECT_EQ(workspace.locked.back(), LockedApplications{});
}

TEST_F(QuellmarRuntimeTest, OpeningAnAppReportsWhatWentWrong) {
  // Chosen gets a real desktop entry, while Gone's location points at a file that is never
  // written.
  const QString entry = dir.filePath("org.example.Chosen.desktop");
  std::ofstream(entry.toStdString())
      << "[Desktop Entry]\nType=Application\nName=Notes\nExec=true\n";
  const std::string chosen =
      R"({"bundleIdentifier":"org.example.Chosen.desktop","displayName":"Chosen","rule":"whenYouLeave","selectedLocation":")" +
      QUrl::fromLocalFile(entry).toString().toStdString() + R"("})";
  const std::string gone =
      R"({"bundleIdentifier":"org.example.Gone.desktop","displayName":"Gone","rule":"whenYouLeave","selectedLocation":")" +
      QUrl::fromLocalFile(dir.filePath("org.example.Gone.desktop")).toString().toStdString() +
      R"("})";
  writeSettings(settingsJson(true, chosen + "," + gone));
  start();

  runtime->openApp("org.example.Gone.desktop");
  // The missing entry is reported at once, without any launch and before the loop runs.
  EXPECT_EQ(runtime->operationError(), QuellmarRuntime::kNotInstalledText);
  EXPECT_TRUE(launched.empty());
  runtime->clearOperationError();

  runtime->openApp("org.example.Chosen.desktop");
  loop.runUntilIdle();
  EXPECT_EQ(launched, std::vector<QUrl>{QUrl::fromLocalFile(entry)});
  EXPECT_EQ(runtime->operationError(), std::nullopt);

  launchSucceeds = false;
  runtime->openApp("org.example.Chosen.desktop");
  loop.runUntilIdle();
  // A launch that reports failure leaves kOpenFailedText as the error.
  EXPECT_EQ(runtime->operationError(), QuellmarRuntime::kOpenFailedText);
}

// A window manager may keep a newly started app behind Quellmar's window. When the owner asked
// Quellmar to open that app, its new process is judged as coming to the front (shield and one
// prompt); any other new process of a locked app is still hidden without a prompt.
TEST_F(QuellmarRuntimeTest, AnAppOpenedOnRequestIsJudgedAsComingToTheFront) {
  const std::string kChosen = "org.example.Chosen.desktop";
  struct Case {
    const char* name;
    bool requested;
    double secondsBeforeWindow;
    bool alreadyRunning;  // the new window belongs to a process that ran before the request
    bool prompts;
  };
  // Only a requested open prompts, when a process started after the request shows its window
  // within kOpenRequestSeconds. 25 seconds still counts, and kOpenRequestSeconds + 5 does not. A
  // window from a process that ran before the request also does not prompt.
  const Case cases[] = {
      {"opened on request", true, 1, false, true},
      {"opened on request, slow to start", true, 25, false, true},
      {"started by someone else", false, 1, false, false},
      {"request long past", true, QuellmarRuntime::kOpenRequestSeconds + 5, false, false},
      {"only an older process of it", true, 1, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    runtime.reset();
    authenticator = std::make_shared<FakeAuthenticator>();
    shield = std::make_shared<FakeShield>();
    applications = std::make_shared<FakeApplications>();
    workspace.running.clear();
    // Quellmar's own window is in front throughout, with no target.
    workspace.front = FrontmostApplication{kOwnPid, std::nullopt, true};
    const QString entry = dir.filePath(QString::fromStdString(kChosen));
    std::ofstream(entry.toStdString())
        << "[Desktop Entry]\nType=Application\nName=Chosen\nExec=true\n";
    writeSettings(settingsJson(
        true, R"({"bundleIdentifier":")" + kChosen +
                  R"(","displayName":"Chosen","rule":"whenYouLeave","selectedLocation":")" +
                  QUrl::fromLocalFile(entry).toString().toStdString() + R"("})"));
    std::optional<AppLockTarget> older;
    if (c.alreadyRunning) {
      older = run(kChosen, 700);
    }
    start();
    if (older) {
      // The older process is hidden by the startup sweep, then shown again so it can carry the new
      // window.
      ASSERT_TRUE(applications->isHidden(*older));
      applications->unhide(*older);
    }

    if (c.requested) {
      runtime->openApp(kChosen);
    }
    // Virtual time passes between the request and the window's appearance.
    loop.advance(c.secondsBeforeWindow);
    // Its window shows up behind Quellmar's: nothing reports it as active.
    const AppLockTarget shown = older ? *older : run(kChosen, 701);
    // Only a launch signal arrives, never an activation.
    workspace.didLaunch.emit();
    loop.runUntilIdle();

    EXPECT_TRUE(applications->isHidden(shown)) << "never left uncovered";
    EXPECT_EQ(shield->isPresented, c.prompts);
    EXPECT_EQ(authenticator->prompts().size(), c.prompts ? 1u : 0u);
    EXPECT_EQ(runtime->coordinator().pendingTarget(),
              c.prompts ? std::optional(shown) : std::nullopt);
    // A later sweep does not ask again.
    workspace.didLaunch.emit();
    loop.runUntilIdle();
    EXPECT_EQ(authenticator->prompts().size(), c.prompts ? 1u : 0u);
  }
}

TEST_F(QuellmarRuntimeTest, QuittingWhileProtectedNeedsTheOwnerAndIsAskedOnce) {
  writeSettings(settingsJson(true));
  start();
  int terminated = 0;
  // The callback counts how often the delegate actually terminates.
  auto delegate = std::make_shared<QuellmarAppDelegate>([&] { ++terminated; });
  delegate->setRuntime(runtime);
  std::vector<std::string> explained;
  delegate->setExplainRefusedQuit([&](const std::string& why) { explained.push_back(why); });

  using Reply = QuellmarAppDelegate::TerminateReply;
  // later means the decision is deferred while the owner is asked, and the authenticator receives
  // the quit reason.
  EXPECT_EQ(delegate->requestQuit(), Reply::later);
  loop.runUntilIdle();
  EXPECT_EQ(authenticator->reasons(),
            std::vector<std::string>{"Quit Quellmar and stop protecting your apps."});
  // A second request while the first prompt is still out is cancelled.
  EXPECT_EQ(delegate->requestQuit(), Reply::cancel);
  loop.runUntilIdle();
  EXPECT_EQ(authenticator->prompts().size(), 1u) << "a second prompt for the second request";

  authenticator->answer(false);
  loop.runUntilIdle();
  EXPECT_EQ(terminated, 0);
  EXPECT_FALSE(delegate->isQuitInProgress());
  EXPECT_TRUE(explained.empty()) << "the owner said no; nothing to explain";

  // Without an agent in the session nobody can be asked: the refusal says why.
  EXPECT_EQ(delegate->requestQuit(), Reply::later);
  loop.runUntilIdle();
  // With no agent the quit is refused, and the message for that outcome goes to the explain
  // callback.
  authenticator->answer(AuthenticationOutcome::noAuthenticationAgent);
  loop.runUntilIdle();
  EXPECT_EQ(terminated, 0);
  EXPECT_EQ(
      explained,
      std::vector{*unavailableAuthenticationMessage(AuthenticationOutcome::noAuthenticationAgent)});

  EXPECT_EQ(delegate->requestQuit(), Reply::later);
  loop.runUntilIdle();
  authenticator->answer(true);
  loop.runUntilIdle();
  // A yes terminates, exactly once over the whole test.
  EXPECT_EQ(terminated, 1);
}

// A task that ends when the test resolves it.
Task<bool> answeredLater(std::vector<Completion<bool>::Resolver>& resolvers) {
  // The completion passes its resolver into the list, and calling it later with a value ends the
  // task with that value.
  Completion<bool> answer(
      [&resolvers](Completion<bool>::Resolver resolve) { resolvers.push_back(resolve); });
  co_return co_await answer;
}

// Where the desktop's own part outlives Quellmar (GNOME's extension), an authenticated quit tells
// it to stand down and quits only once that has finished; a refused quit tells it nothing.
TEST_F(QuellmarRuntimeTest, AnAuthenticatedQuitLetsTheDesktopStandDownFirst) {
  writeSettings(settingsJson(true));
  start();
  int terminated = 0;
  auto delegate = std::make_shared<QuellmarAppDelegate>([&] { ++terminated; });
  delegate->setRuntime(runtime);
  std::vector<Completion<bool>::Resolver> standDowns;
  // Each authenticated quit gets a task from this hook, which the test ends through standDowns.
  delegate->setBeforeAuthenticatedQuit([&standDowns] { return answeredLater(standDowns); });

  using Reply = QuellmarAppDelegate::TerminateReply;
  ASSERT_EQ(delegate->requestQuit(), Reply::later);
  loop.runUntilIdle();
  authenticator->answer(false);
  loop.runUntilIdle();
  EXPECT_TRUE(standDowns.empty()) << "a refused quit leaves the desktop enforcing";

  ASSERT_EQ(delegate->requestQuit(), Reply::later);
  loop.runUntilIdle();
  authenticator->answer(true);
  loop.runUntilIdle();
  ASSERT_EQ(standDowns.size(), 1u);
  EXPECT_EQ(terminated, 0) << "not before the desktop has stood down";
  // While the desktop is standing down, a further request is cancelled.
  EXPECT_EQ(delegate->requestQuit(), Reply::cancel);
  // Unconfirmed (the bound passed): it quits all the same.
  standDowns.front()(false);
  loop.runUntilIdle();
  // Once resolved, the delegate terminates without starting a second stand-down.
  EXPECT_EQ(terminated, 1);
  EXPECT_EQ(standDowns.size(), 1u);
}

TEST_F(QuellmarRuntimeTest, QuittingWithProtectionOffIsImmediate) {
  writeSettings(settingsJson(false));
  start();
  int terminated = 0;
  auto delegate = std::make_shared<QuellmarAppDelegate>([&] { ++terminated; });
  delegate->setRuntime(runtime);
  // With protection off the reply is now, termination happens within the call, and no prompt is
  // made.
  EXPECT_EQ(delegate->requestQuit(), QuellmarAppDelegate::TerminateReply::now);
  EXPECT_EQ(terminated, 1);
  EXPECT_TRUE(authenticator->prompts().empty());
}

TEST_F(QuellmarRuntimeTest, TellsTheWorkspaceWhatIsLockedAndHoldsSleepUntilTheHidesAnswer) {
  writeSettings(settingsJson(true));
  start();
  // Told at once: every process of a protected app is locked.
  ASSERT_FALSE(workspace.locked.empty());
  // Before any app runs, pid 501 of Notes is already covered by its identifier, but the
  // unprotected browser is not.
  EXPECT_TRUE(workspace.locked.back().isLocked({kNotes, 501}));
  EXPECT_FALSE(workspace.locked.back().isLocked({kBrowser, 301}));
  auto notes = run(kNotes, 501);
  unlockInFront(notes);
  EXPECT_FALSE(workspace.locked.back().isLocked(notes));
  // The unlock covers only the exact process that was unlocked; another Notes process, 502, stays
  // locked.
  EXPECT_TRUE(workspace.locked.back().isLocked({kNotes, 502}));

  // From here on, hides stay outstanding until answerHides() is called.
  applications->hideTiming = FakeApplications::HideTiming::waitForTest;
  std::weak_ptr<const void> weakHold;
  {
    // The hold stands for the sleep delay. Only a weak pointer is kept, so it expires only when
    // the runtime lets go of its copy.
    auto hold = std::make_shared<int>(0);
    weakHold = hold;
    events.willSleep.emit(hold);
  }
  loop.runUntilIdle();
  EXPECT_TRUE(workspace.locked.back().isLocked(notes));
  EXPECT_FALSE(weakHold.expired()) << "the sleep waits while the hide is out";
  applications->answerHides();
  loop.runUntilIdle();
  EXPECT_TRUE(weakHold.expired());
  EXPECT_TRUE(applications->isHidden(notes));
}

TEST_F(QuellmarRuntimeTest, ADisplayChangeJudgesWhatIsInFrontOnlyOnceTheHidesHaveAnswered) {
  writeSettings(settingsJson(true));
  start();
  auto notes = run(kNotes, 501);
  unlockInFront(notes);
  const auto promptsBefore = authenticator->prompts().size();

  // The window manager carries the hide out later; until then it still names Notes as active.
  applications->hideTiming = FakeApplications::HideTiming::waitForTest;
  // The display change drops all grants while Notes is still reported in front, because its hide
  // has not been carried out yet.
  events.screenParametersChanged.emit();
  loop.runUntilIdle();
  EXPECT_TRUE(runtime->coordinator().sessions().grants().empty());
  EXPECT_FALSE(shield->isPresented) << "the app being hidden was judged as if brought back";
  EXPECT_EQ(authenticator->prompts().size(), promptsBefore);

  // Clearing the front mirrors the window manager finishing the hide; once the hides answer,
  // nothing is left to prompt for.
  workspace.front.reset();
  applications->answerHides();
  loop.runUntilIdle();
  EXPECT_TRUE(applications->isHidden(notes));
  EXPECT_FALSE(shield->isPresented);
  EXPECT_EQ(authenticator->prompts().size(), promptsBefore);
  EXPECT_EQ(runtime->coordinator().status(), "Protection is on");
}

TEST_F(QuellmarRuntimeTest, ObserversDoNothingOnceTheRuntimeIsGone) {
  writeSettings(settingsJson(true));
  start();
  auto notes = run(kNotes, 501);
  // A weak handle checks that dropping the runtime also frees the coordinator once the loop
  // drains.
  std::weak_ptr<AppLockCoordinator> coordinator = runtime->sharedCoordinator();
  runtime.reset();
  loop.runUntilIdle();
  EXPECT_TRUE(coordinator.expired());
  applications->bringToFront(notes);
  workspace.front = FrontmostApplication{501, notes, true};
  // These signals arrive after the runtime is gone: Notes must stay visible and no shield may
  // appear.
  workspace.didActivate.emit();
  events.screenParametersChanged.emit();
  events.willSleep.emit(nullptr);
  loop.runUntilIdle();
  EXPECT_FALSE(applications->isHidden(notes));
  EXPECT_FALSE(shield->isPresented);
}

}  // namespace
}  // namespace quellmar
