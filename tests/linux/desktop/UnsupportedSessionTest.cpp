// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/MainWindow.h"
#include "desktop/UnsupportedDesktopBackend.h"
#include "linux/shield/EventLoopWait.h"
#include "services/QuellmarRuntime.h"
#include "support/FakeApplications.h"
#include "support/FakeAuthenticator.h"
#include "support/FakeShield.h"
#include "tasks/VirtualTaskLoop.h"

namespace quellmar {
namespace {

// One app under whenYouLeave with protection enabled. The last test compares the settings file
// byte for byte with this string, so any rewrite of the file fails it.
constexpr const char* kSettings =
    R"({"apps":[{"bundleIdentifier":"org.example.Notes.desktop","displayName":"Notes",)"
    R"("rule":"whenYouLeave"}],"defaultRule":"whenYouLeave","isEnabled":true,"version":1})";

// Reads the whole file in binary mode, with no newline translation, so it can be compared exactly
// with kSettings.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Built by hand rather than detected: the unsupported kind with desktop "sway", whose description
// the notice is expected to contain as "Wayland · sway".
DesktopSession swayOnWayland() {
  DesktopSession session;
  session.kind = DesktopSession::Kind::unsupportedWayland;
  session.desktop = "sway";
  return session;
}

class UnsupportedSessionTest : public ::testing::Test {
 protected:
  // Writes the enabled settings before any runtime is created, so create reads them from the
  // start.
  void SetUp() override { std::ofstream(settingsPath(), std::ios::binary) << kSettings; }
  std::string settingsPath() const { return dir.filePath("protection.json").toStdString(); }

  // The runtime as the program assembles it: `backend` for everything the desktop does, or the
  // recording fakes of a desktop that can be protected when it is none.
  std::shared_ptr<QuellmarRuntime> start(DesktopBackend* backend) {
    QuellmarRuntime::Services services;
    services.loop = &loop;
    services.settingsFile = settingsPath();
    services.makeAuthenticator = [this] { return authenticator; };
    services.makeShield = [this] { return shield; };
    // With a backend, the workspace, the unavailable notice, the applications and the window
    // monitor all come from it. Without one, workspace and notice stay unset and the applications
    // are the fake, but the window monitor still comes from the fixture's unsupported backend.
    if (backend) {
      services.workspace = &backend->workspace();
      services.protectionUnavailable = backend->protectionUnavailable();
      services.makeApplications = [backend] { return backend->applications(); };
      services.makeWindowMonitor = [backend](QuellmarRuntime::MinimizeAction action) {
        return backend->makeWindowMonitor(std::move(action));
      };
    } else {
      services.makeApplications = [this] { return fakeApplications; };
      // The init-capture takes the address of the member backend; it shadows the parameter, which
      // is null on this branch.
      services.makeWindowMonitor = [backend = &unsupported](QuellmarRuntime::MinimizeAction a) {
        return backend->makeWindowMonitor(std::move(a));
      };
    }
    auto runtime = QuellmarRuntime::create(std::move(services));
    // Runs the tasks queued during create, so the tests see the runtime after start-up has
    // settled.
    loop.runUntilIdle();
    return runtime;
  }

  // Finds the notice by its object name; nullptr means the window never made one.
  static QLabel* notice(MainWindow& window) {
    return window.findChild<QLabel*>(QStringLiteral("sessionNotice"));
  }

  QTemporaryDir dir;
  VirtualTaskLoop loop;
  std::shared_ptr<testing::FakeAuthenticator> authenticator =
      std::make_shared<testing::FakeAuthenticator>();
  std::shared_ptr<testing::FakeShield> shield = std::make_shared<testing::FakeShield>();
  std::shared_ptr<testing::FakeApplications> fakeApplications =
      std::make_shared<testing::FakeApplications>();
  // Serves the tests that pass &unsupported, and also supplies the window monitor when start gets
  // nullptr.
  UnsupportedDesktopBackend unsupported{swayOnWayland()};
};

TEST_F(UnsupportedSessionTest, TheMainWindowNamesTheSessionAndWhatIsSupported) {
  // A desktop Quellmar can protect: no notice, and the coordinator's own status.
  {
    auto runtime = start(nullptr);
    MainWindow window(runtime, [] {});
    window.show();
    EXPECT_EQ(notice(window), nullptr);
    // With no notice, statusLine passes the coordinator's status through unchanged.
    EXPECT_EQ(runtime->statusLine(), runtime->coordinator().status());
  }
  auto runtime = start(&unsupported);
  MainWindow window(runtime, [] {});
  window.show();
  QLabel* shown = notice(window);
  ASSERT_NE(shown, nullptr);
  // Visibility is awaited by spinning the event loop rather than checked right after show().
  EXPECT_TRUE(testing::spinUntil([shown] { return shown->isVisible(); }));
  EXPECT_TRUE(shown->text().contains(QStringLiteral("Wayland \u00B7 sway")));
  EXPECT_TRUE(shown->text().contains(QStringLiteral("KDE Plasma and GNOME on Wayland")));
  EXPECT_TRUE(shown->text().contains(QStringLiteral("X11")));
  // Settings that say "on" never make the tray or the bus say so.
  EXPECT_TRUE(runtime->coordinator().configuration().isEnabled);
  // The configuration stays enabled, yet the status reports unavailable.
  EXPECT_EQ(runtime->statusLine(), QuellmarRuntime::kUnavailableStatusText);
}

TEST_F(UnsupportedSessionTest, TheNoticeFollowsADesktopWhoseProtectionComesAndGoes) {
  // GNOME before and after its extension says hello, and after the Shell loses it again.
  auto runtime = start(nullptr);
  MainWindow window(runtime, [] {});
  window.show();
  EXPECT_EQ(notice(window), nullptr);
  // The runtime changes after the window is built. The window reacts on its own, creating the
  // notice now and later hiding the same label.
  runtime->setProtectionUnavailable(std::string("Not yet: turn on the extension."));
  QLabel* shown = notice(window);
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(testing::spinUntil([shown] { return shown->isVisible(); }));
  EXPECT_EQ(shown->text(), QStringLiteral("Not yet: turn on the extension."));
  EXPECT_EQ(runtime->statusLine(), QuellmarRuntime::kUnavailableStatusText);
  // nullopt clears the reason: the label hides and the status goes back to the coordinator's.
  runtime->setProtectionUnavailable(std::nullopt);
  EXPECT_TRUE(testing::spinUntil([shown] { return !shown->isVisible(); }));
  EXPECT_EQ(runtime->statusLine(), runtime->coordinator().status());
}

TEST_F(UnsupportedSessionTest, NothingCountsAsHiddenAndTheSettingsStayAsTheyWere) {
  auto runtime = start(&unsupported);
  AppLockCoordinator& coordinator = runtime->coordinator();
  const AppLockTarget notes{"org.example.Notes.desktop", 4242};
  auto applications = unsupported.applications();
  std::optional<bool> hidden;
  // The lambda coroutine, called at once, takes applications and target by value but writes its
  // answer through a reference. hidden must outlive the task; here runUntilIdle finishes the task
  // while hidden is still in scope.
  auto hiding = spawn(loop,
                      [](std::shared_ptr<ProtectedApplicationControlling> applications,
                         AppLockTarget target, std::optional<bool>& answer) -> Task<void> {
                        answer = co_await applications->hide(std::move(target));
                      }(applications, notes, hidden));
  loop.runUntilIdle();
  // hide gives a definite false rather than leaving hidden as nullopt.
  EXPECT_EQ(hidden, false);
  EXPECT_FALSE(applications->isRunning(notes));
  // Asking for the Notes identifier finds nothing running.
  EXPECT_TRUE(applications->runningTargets({notes.bundleIdentifier}).empty());

  // Every locking path runs and claims nothing: no prompt, no shield, no unlock.
  coordinator.lockAllNow();
  coordinator.lockForSystemEvent();
  runtime->reconcileRunningApps();
  loop.runUntilIdle();
  // No reasons recorded means no authentication prompt was ever requested.
  EXPECT_TRUE(authenticator->reasons().empty());
  EXPECT_EQ(shield->presentCount, 0);
  EXPECT_TRUE(coordinator.sessions().grantedTargets().empty());
  EXPECT_EQ(runtime->statusLine(), QuellmarRuntime::kUnavailableStatusText);
  // The settings file is still byte for byte what SetUp wrote.
  EXPECT_EQ(readFile(settingsPath()), kSettings);
}

}  // namespace
}  // namespace quellmar
