// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "X11Fixture.h"
#include "x11/AppWindowMonitor.h"
#include "x11/AppWindowMonitoringStatus.h"

namespace quellmar::testing {
namespace {

// Lets events that are already on their way arrive.
void settle() {
  // The condition never holds, so this always waits the full 300 ms, letting late events arrive
  // before a test asserts that nothing more was reported.
  waitUntil([] { return false; }, std::chrono::milliseconds(300));
}

// Each test gets a monitor whose callback appends every reported target to minimized, which the
// tests compare afterwards.
class AppWindowMonitorTest : public X11Fixture {
 protected:
  void SetUp() override {
    X11Fixture::SetUp();
    monitor = std::make_unique<AppWindowMonitor>(
        *connection, *windows, *controller,
        [this](const AppLockTarget& target) { minimized.push_back(target); });
  }
  void TearDown() override {
    // The monitor is destroyed before the fixture tears down the connection, window watcher and
    // controller it was built on.
    monitor.reset();
    X11Fixture::TearDown();
  }

  // Minimizes through an outside tool as a user would, then waits until the server reports the
  // window minimized, so later checks don't race the window manager.
  void userMinimizes(xcb_window_t window) {
    userRuns({"windowminimize", QString::number(window)});
    ASSERT_TRUE(waitUntil([&] {
      auto states = readWindowStates(*connection, {window});
      return states.front().isMinimized();
    }));
  }

  std::unique_ptr<AppWindowMonitor> monitor;
  std::vector<AppLockTarget> minimized;
};

TEST_F(AppWindowMonitorTest, ReportsTheUsersMinimizeOnceButNeverQuellmarsOwnHide) {
  ClientProcess client({"--windows", "2", "--gtk-id", "org.quellmar.test.Gtk"});
  auto app = waitForApplication(client.pid(), 2);
  ASSERT_TRUE(app);
  const auto target = targetOf(ids::gtk, client.pid());
  monitor->watch({target});
  EXPECT_TRUE(monitor->isTrusted());
  EXPECT_FALSE(monitor->registrationFailed());

  // Minimizing the second of two windows must report the app once; settle then gives a late
  // duplicate time to show.
  userMinimizes(app->windows[1]);
  ASSERT_TRUE(waitUntil([&] { return !minimized.empty(); }));
  settle();
  EXPECT_EQ(minimized, std::vector<AppLockTarget>{target});

  minimized.clear();
  // A hide Quellmar makes itself also minimizes the window, yet must report nothing.
  ASSERT_EQ(hideAndWait(target), true);
  settle();
  EXPECT_TRUE(minimized.empty());
}

TEST_F(AppWindowMonitorTest, IgnoresAppsItDoesNotWatchAndProcessesThatAreAnotherApp) {
  ClientProcess watched(kGtkApp);
  ClientProcess unwatched({"--kde-id", "org.quellmar.test.Kde"});
  auto watchedApp = waitForApplication(watched.pid());
  auto unwatchedApp = waitForApplication(unwatched.pid());
  ASSERT_TRUE(watchedApp && unwatchedApp);

  // The identifier of the watched process now belongs to something else than the target says.
  monitor->watch({targetOf(ids::second, watched.pid())});
  // The target names another identifier for this pid, so registration fails and the process gets
  // no observer, which is why its minimize below reports nothing.
  EXPECT_TRUE(monitor->registrationFailed());
  userMinimizes(watchedApp->windows.front());
  userMinimizes(unwatchedApp->windows.front());
  settle();
  EXPECT_TRUE(minimized.empty());
}

TEST_F(AppWindowMonitorTest, CoversWindowsAnAppOpensLater) {
  ClientProcess client({"--late-window", "400", "--gtk-id", "org.quellmar.test.Gtk"});
  ASSERT_TRUE(waitForApplication(client.pid()));
  const auto target = targetOf(ids::gtk, client.pid());
  monitor->watch({target});
  // At watch time the app has one window and so one observer; the late window must gain a second
  // observer with no further watch call.
  ASSERT_EQ(monitor->observers().at(client.pid()).size(), 1u);

  auto app = waitForApplication(client.pid(), 2);
  ASSERT_TRUE(app);
  ASSERT_TRUE(waitUntil([&] { return monitor->observers().at(client.pid()).size() == 2; }));
  EXPECT_TRUE(minimized.empty());
  userMinimizes(app->windows[1]);
  ASSERT_TRUE(waitUntil([&] { return !minimized.empty(); }));
  EXPECT_EQ(minimized.front(), target);
}

TEST_F(AppWindowMonitorTest, WatchKeepsUnchangedProcessesAndReplacesChangedOnes) {
  ClientProcess first(kGtkApp);
  ClientProcess second({"--kde-id", "org.quellmar.test.Kde"});
  ASSERT_TRUE(waitForApplication(first.pid()));
  ASSERT_TRUE(waitForApplication(second.pid()));
  const auto a = targetOf(ids::gtk, first.pid());
  const auto b = targetOf(ids::kde, second.pid());

  // A process named twice: the first target wins.
  monitor->watch({a, b, targetOf(ids::second, first.pid())});
  EXPECT_FALSE(monitor->registrationFailed());
  // first.pid keeps target a even though the third target names the same pid.
  EXPECT_EQ(monitor->targets().at(first.pid()), a);
  // Watching the same set again keeps both processes observed and leaves no failure.
  monitor->watch({a, b});
  EXPECT_EQ(monitor->observers().size(), 2u);
  EXPECT_FALSE(monitor->registrationFailed());

  // With first's only target now mismatched and second not named, neither process keeps observers,
  // yet targets still records the one requested target.
  monitor->watch({targetOf(ids::second, first.pid())});
  EXPECT_EQ(monitor->targets().size(), 1u);
  EXPECT_FALSE(monitor->observers().contains(first.pid()));
  EXPECT_FALSE(monitor->observers().contains(second.pid()));
  EXPECT_TRUE(monitor->registrationFailed());

  // stopAll empties both the targets and the observers.
  monitor->stopAll();
  EXPECT_TRUE(monitor->targets().empty());
  EXPECT_TRUE(monitor->observers().empty());
}

// One expected rendering of the status view for a registration state and session mode.
struct StatusCase {
  bool registrationFailed;
  bool stricterSession;
  QString status;
  QString iconName;
  QString caption;
};

TEST_F(AppWindowMonitorTest, StatusViewNamesWhatDetectionDoes) {
  const QString stricter = QString::fromUtf8(
      "Lock on Every Return also relocks on minimize, including apps with saved timed or Never "
      "rules.");
  const QString normal = QString::fromUtf8(
      "When you leave also locks an app when you minimize a window. Timed rules and Never keep "
      "their own behavior.");
  // While registration succeeds only the caption depends on the session; a failure swaps the
  // status text and icon. No failed case is listed with the stricter session.
  const std::vector<StatusCase> cases = {
      {false, true, "Minimize detection enabled", "emblem-ok", stricter},
      {false, false, "Minimize detection enabled", "emblem-ok", normal},
      {true, false, "Window events unavailable for some apps", "dialog-warning", normal},
  };
  ClientProcess client(kGtkApp);
  ASSERT_TRUE(waitForApplication(client.pid()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status.toStdString());
    // A target that is not running cannot be registered.
    monitor->watch({c.registrationFailed ? targetOf(ids::kde, client.pid())
                                         : targetOf(ids::gtk, client.pid())});
    ASSERT_EQ(monitor->registrationFailed(), c.registrationFailed);
    // A fresh view per case reads the monitor's state at that moment; while trusted, the title and
    // action stay hidden and the status line shows.
    AppWindowMonitoringStatus status(*monitor, c.stricterSession);
    status.show();
    EXPECT_EQ(status.findChild<QLabel*>("status")->text(), c.status);
    EXPECT_TRUE(status.findChild<QLabel*>("status")->isVisible());
    EXPECT_EQ(status.statusIconName(), c.iconName);
    EXPECT_EQ(status.findChild<QLabel*>("caption")->text(), c.caption);
    EXPECT_FALSE(status.findChild<QLabel*>("title")->isVisible());
    EXPECT_FALSE(status.findChild<QPushButton*>("action")->isVisible());
  }
}

// An X server of its own with no window manager at all.
class BareXServer {
 public:
  // -displayfd 1 makes Xvfb choose a free display and write its number to stdout; the name is that
  // number after a colon. With no line within ten seconds the name is only a colon.
  BareXServer() {
    process_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                            QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    waitUntil([&] { return process_.canReadLine(); }, std::chrono::seconds(10));
    display_ = QStringLiteral(":") + QString::fromUtf8(process_.readLine()).trimmed();
  }
  ~BareXServer() {
    process_.kill();
    process_.waitForFinished(5000);
  }
  std::string display() const { return display_.toStdString(); }

 private:
  QProcess process_;
  QString display_;
};

// With no window manager on the server the monitor is not trusted, and watch then registers
// nothing, not even the test's own pid.
TEST(AppWindowMonitorWithoutWindowManagerTest, WatchesNothingAndSaysWhy) {
  BareXServer server;
  auto connection = XcbConnection::open(server.display());
  ASSERT_TRUE(connection);
  ClientWindowWatcher windows(*connection);
  RunningApplicationController controller(*connection, windows);
  int reports = 0;
  AppWindowMonitor monitor(*connection, windows, controller,
                           [&](const AppLockTarget&) { ++reports; });
  monitor.watch({targetOf(ids::gtk, getpid())});
  EXPECT_FALSE(monitor.isTrusted());
  EXPECT_TRUE(monitor.targets().empty());
  EXPECT_TRUE(monitor.observers().empty());

  // The untrusted view shows title, caption and action in place of the status line.
  AppWindowMonitoringStatus status(monitor, false);
  status.show();
  EXPECT_TRUE(status.findChild<QLabel*>("title")->isVisible());
  EXPECT_EQ(status.findChild<QLabel*>("title")->text(), "Lock when minimizing");
  EXPECT_TRUE(status.findChild<QLabel*>("caption")->text().startsWith(
      "Minimizing can keep an app active."));
  EXPECT_TRUE(status.findChild<QPushButton*>("action")->isVisible());
  EXPECT_FALSE(status.findChild<QLabel*>("status")->isVisible());
  // Pressing the action cannot bring a window manager, so trust stays off and no report reaches
  // the callback.
  status.findChild<QPushButton*>("action")->click();
  EXPECT_FALSE(monitor.isTrusted());
  EXPECT_EQ(reports, 0);
}

}  // namespace
}  // namespace quellmar::testing
