// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "TestTaskLoop.h"
#include "X11Fixture.h"
#include "tasks/Task.h"

namespace quellmar::testing {
namespace {

Task<void> runActivate(RunningApplicationController& controller, AppLockTarget target,
                       std::optional<bool>& answer) {
  answer = co_await controller.activate(std::move(target));
}

// What the window manager writes when it restores a window: the normal state.
void writeNormalState(XcbConnection& windowManager, xcb_window_t window) {
  const std::uint32_t state[] = {1, XCB_WINDOW_NONE};
  xcb_change_property(windowManager.raw(), XCB_PROP_MODE_REPLACE, window,
                      windowManager.atoms().wmState, windowManager.atoms().wmState, 32, 2, state);
  windowManager.flush();
}

// What the window manager writes when it makes a window active.
void writeActiveWindow(XcbConnection& windowManager, xcb_window_t window) {
  xcb_change_property(windowManager.raw(), XCB_PROP_MODE_REPLACE, windowManager.root(),
                      windowManager.ewmh()._NET_ACTIVE_WINDOW, XCB_ATOM_WINDOW, 32, 1, &window);
  windowManager.flush();
}

class RunningApplicationControllerTest : public X11Fixture {
 protected:
  // Runs activate to its answer on a loop driven by Qt's event loop.
  std::optional<bool> activateAndWait(const AppLockTarget& target) {
    std::optional<bool> answer;
    auto handle = spawn(loop, runActivate(*controller, target, answer));
    waitUntil([&] { return handle.isFinished(); }, std::chrono::seconds(10));
    return answer;
  }

  bool isActive(pid_t pid) {
    auto active = controller->frontmostApplication();
    return active && active->processIdentifier == pid;
  }

  TestTaskLoop loop;
};

TEST_F(RunningApplicationControllerTest, WindowsOfOneProcessAreOneApplicationOwnedByTheServersPid) {
  // The client claims to be process 1; the X server knows better.
  ClientProcess client({"--windows", "2", "--fake-pid", "1", "--gtk-id", "org.quellmar.test.Gtk"});
  auto app = waitForApplication(client.pid(), 2);
  ASSERT_TRUE(app);
  EXPECT_EQ(app->identifier, ids::gtk);
  EXPECT_EQ(app->windows.size(), 2u);
  EXPECT_TRUE(app->isRegular());
  EXPECT_FALSE(application(1));
}

TEST_F(RunningApplicationControllerTest, RunningTargetsListsEveryInstanceInMappingOrder) {
  ClientProcess first(kGtkApp);
  ASSERT_TRUE(waitForApplication(first.pid()));
  ClientProcess other({"--kde-id", "org.quellmar.test.Kde"});
  ASSERT_TRUE(waitForApplication(other.pid()));
  ClientProcess second(kGtkApp);
  ASSERT_TRUE(waitForApplication(second.pid()));

  EXPECT_EQ(controller->runningTargets({ids::gtk}),
            (std::vector<AppLockTarget>{targetOf(ids::gtk, first.pid()),
                                        targetOf(ids::gtk, second.pid())}));
  EXPECT_TRUE(controller->runningTargets({}).empty());
}

TEST_F(RunningApplicationControllerTest, QuellmarItselfIsNeverFoundEvenWhileItRuns) {
  ClientProcess own({"--gtk-id", "io.quellmar.Quellmar"});
  auto app = waitForApplication(own.pid());
  ASSERT_TRUE(app);
  ASSERT_EQ(app->identifier, ids::own);
  const auto target = targetOf(ids::own, own.pid());
  EXPECT_TRUE(controller->runningTargets({ids::own}).empty());
  EXPECT_FALSE(controller->isRunning(target));
  EXPECT_EQ(hideAndWait(target), false);
  EXPECT_FALSE(app->isHidden());
  EXPECT_FALSE(controller->lockTarget(*app));
}

TEST_F(RunningApplicationControllerTest, HideIconifiesEveryWindowAndAnswersTrueAgainWhenHidden) {
  ClientProcess client({"--windows", "3", "--gtk-id", "org.quellmar.test.Gtk"});
  ASSERT_TRUE(waitForApplication(client.pid(), 3));
  const auto target = targetOf(ids::gtk, client.pid());
  ASSERT_TRUE(controller->isRunning(target));

  EXPECT_EQ(hideAndWait(target), true);
  auto app = application(client.pid());
  ASSERT_TRUE(app);
  for (const auto& state : app->windowStates) {
    EXPECT_EQ(state.wmState, WmState::iconic);
    EXPECT_TRUE(state.isMinimized());
  }
  EXPECT_FALSE(controller->isFrontmost(target));
  EXPECT_EQ(hideAndWait(target), true);
}

TEST_F(RunningApplicationControllerTest, ActivateRestoresAHiddenAppAndBringsItToTheFront) {
  ClientProcess client({"--windows", "2", "--gtk-id", "org.quellmar.test.Gtk"});
  ClientProcess other({"--kde-id", "org.quellmar.test.Kde"});
  ASSERT_TRUE(waitForApplication(client.pid(), 2));
  ASSERT_TRUE(waitForApplication(other.pid()));
  const auto target = targetOf(ids::gtk, client.pid());
  ASSERT_EQ(hideAndWait(target), true);

  EXPECT_EQ(activateAndWait(target), true);
  EXPECT_TRUE(controller->isFrontmost(target));
  auto app = application(client.pid());
  ASSERT_TRUE(app);
  for (const auto& state : app->windowStates) {
    EXPECT_FALSE(state.isMinimized());
  }
}

TEST_F(RunningApplicationControllerTest, ActivateAnswersFalseForAWindowThatStaysBehind) {
  // A window that refuses input focus never becomes the active window.
  ClientProcess client({"--no-input", "--gtk-id", "org.quellmar.test.Gtk"});
  ClientProcess other({"--kde-id", "org.quellmar.test.Kde"});
  ASSERT_TRUE(waitForApplication(client.pid()));
  ASSERT_TRUE(waitForApplication(other.pid()));
  ASSERT_TRUE(waitUntil([&] { return isActive(other.pid()); }));

  const int timersBefore = loop.timersStarted();
  EXPECT_EQ(activateAndWait(targetOf(ids::gtk, client.pid())), false);
  // Every one of the twenty checks failed, each followed by a sleep.
  EXPECT_EQ(loop.timersStarted() - timersBefore, 20);
  EXPECT_TRUE(isActive(other.pid()));
}

TEST_F(RunningApplicationControllerTest, CancelledActivateAnswersFalseAndStopsPolling) {
  ClientProcess client({"--no-input", "--gtk-id", "org.quellmar.test.Gtk"});
  ClientProcess other({"--kde-id", "org.quellmar.test.Kde"});
  ASSERT_TRUE(waitForApplication(client.pid()));
  ASSERT_TRUE(waitForApplication(other.pid()));
  ASSERT_TRUE(waitUntil([&] { return isActive(other.pid()); }));

  std::optional<bool> answer;
  auto handle = spawn(loop, runActivate(*controller, targetOf(ids::gtk, client.pid()), answer));
  ASSERT_TRUE(waitUntil([&] { return loop.timersStarted() >= 2; }));
  handle.cancel();
  const int timersAtCancel = loop.timersStarted();
  ASSERT_TRUE(waitUntil([&] { return handle.isFinished(); }));
  EXPECT_EQ(answer, false);
  EXPECT_EQ(loop.timersStarted(), timersAtCancel);
}

TEST_F(RunningApplicationControllerTest, AlreadyCancelledActivateDoesNothing) {
  ClientProcess client(kGtkApp);
  ClientProcess other({"--kde-id", "org.quellmar.test.Kde"});
  ASSERT_TRUE(waitForApplication(client.pid()));
  ASSERT_TRUE(waitForApplication(other.pid()));
  const auto target = targetOf(ids::gtk, client.pid());
  ASSERT_EQ(hideAndWait(target), true);

  std::optional<bool> answer;
  auto handle = spawn(loop, runActivate(*controller, target, answer));
  handle.cancel();
  ASSERT_TRUE(waitUntil([&] { return handle.isFinished(); }));
  EXPECT_EQ(answer, false);
  EXPECT_EQ(loop.timersStarted(), 0);
  EXPECT_TRUE(allMinimized(client.pid()));
}

TEST_F(RunningApplicationControllerTest,
       RestoresAreToldApartByWhoAskedAndQuellmarsOwnActivateIsNotReported) {
  ClientProcess client({"--windows", "2", "--gtk-id", "org.quellmar.test.Gtk"});
  ASSERT_TRUE(waitForApplication(client.pid(), 2));
  const auto target = targetOf(ids::gtk, client.pid());
  std::vector<AppLockTarget> unhidden;
  std::vector<AppLockTarget> toFront;
  auto backgroundSubscription = controller->applicationUnhidden.connect(
      [&](const AppLockTarget& t) { unhidden.push_back(t); });
  auto frontSubscription = controller->applicationRestoredToFront.connect(
      [&](const AppLockTarget& t) { toFront.push_back(t); });
  const auto window = application(client.pid())->windows.front();
  // hide and activate answer once replies show the new state; the server sent the state changes
  // before those replies, so they wait in the connection's queue: hand them to the watcher.
  const auto settle = [&] { connection->dispatchPending(); };

  ASSERT_EQ(hideAndWait(target), true);
  ASSERT_EQ(activateAndWait(target), true);
  ASSERT_EQ(hideAndWait(target), true);
  settle();
  EXPECT_TRUE(unhidden.empty());
  EXPECT_TRUE(toFront.empty());

  // A taskbar click: the window manager restores the window before it makes it active, and the
  // restore is already known to be on its way to the front.
  userRuns({"windowactivate", QString::number(window)});
  ASSERT_TRUE(waitUntil([&] { return !toFront.empty(); }));
  EXPECT_EQ(toFront.front(), target);
  EXPECT_TRUE(unhidden.empty());

  // A restore nobody asks for and that nothing focuses (the window manager puts the window back
  // in the normal state, and that is all): a plain unhide.
  ASSERT_EQ(hideAndWait(target), true);
  auto windowManager = XcbConnection::open();
  ASSERT_TRUE(windowManager);
  // openbox still names the window it just focused as active for a moment after it is
  // iconified; the restore below is to come once it has moved on.
  ASSERT_TRUE(waitUntil([&] { return readActiveWindow(*windowManager) != window; }));
  settle();
  writeNormalState(*windowManager, window);
  ASSERT_TRUE(waitUntil([&] { return !unhidden.empty(); }));
  EXPECT_EQ(unhidden.front(), target);
  // Whatever the server sent before this round trip has been handled: nothing brought it forward.
  readActiveWindow(*connection);
  settle();
  EXPECT_EQ(toFront.size(), 1u);
}

// A window manager also brings a window forward on its own, with no request through the root (a
// shell's overview or dash, a script): it restores the window and makes it active, and the two
// reach Quellmar in either order. Judged on the restore alone, the app in front looked restored
// in the background, was hidden again without its shield, and the owner's click was lost. The
// first two cases play the window manager from a second connection, writing what it writes, so
// each order is certain; the last is openbox itself, which restores and focuses an iconified
// window its client maps again.
TEST_F(RunningApplicationControllerTest, AWindowManagersOwnRestoreToTheFrontIsToldAsOne) {
  enum class Order { restoreThenActive, activeThenRestore, openboxMapRequest };
  struct Case {
    const char* name;
    Order order;
  };
  const Case cases[] = {
      {"restored, then named active once the restore was judged", Order::restoreThenActive},
      {"named active while minimized, then restored", Order::activeThenRestore},
      {"openbox restores and focuses a window mapped again", Order::openboxMapRequest},
  };
  auto windowManager = XcbConnection::open();
  ASSERT_TRUE(windowManager);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClientProcess client(kGtkApp);
    ASSERT_TRUE(waitForApplication(client.pid()));
    const auto target = targetOf(ids::gtk, client.pid());
    const auto window = application(client.pid())->windows.front();
    ASSERT_EQ(hideAndWait(target), true);
    // openbox moves the focus off the iconified window and names the new active window itself,
    // a moment later: the writes below are to come after that, as a window manager's next
    // gesture would, not be overwritten by it.
    ASSERT_TRUE(waitUntil([&] { return readActiveWindow(*windowManager) != window; }));
    connection->dispatchPending();
    std::vector<AppLockTarget> unhidden;
    std::vector<AppLockTarget> toFront;
    auto a = controller->applicationUnhidden.connect(
        [&](const AppLockTarget& t) { unhidden.push_back(t); });
    auto b = controller->applicationRestoredToFront.connect(
        [&](const AppLockTarget& t) { toFront.push_back(t); });

    switch (c.order) {
      case Order::restoreThenActive:
        writeNormalState(*windowManager, window);
        ASSERT_TRUE(waitUntil([&] { return !unhidden.empty(); }));
        ASSERT_TRUE(toFront.empty());
        writeActiveWindow(*windowManager, window);
        break;
      case Order::activeThenRestore:
        writeActiveWindow(*windowManager, window);
        writeNormalState(*windowManager, window);
        break;
      case Order::openboxMapRequest:
        userRuns({"windowmap", QString::number(window)});
        break;
    }
    EXPECT_TRUE(waitUntil([&] { return !toFront.empty(); }));
    EXPECT_EQ(toFront, std::vector<AppLockTarget>{target});
    if (c.order == Order::activeThenRestore) {
      EXPECT_TRUE(unhidden.empty());
    }
  }
}

TEST_F(RunningApplicationControllerTest, AStartFindingTheAppMinimisedTellsItsRestoreToTheFront) {
  ClientProcess client(kGtkApp);
  ASSERT_TRUE(waitForApplication(client.pid()));
  const auto window = application(client.pid())->windows.front();
  userRuns({"windowminimize", QString::number(window)});
  ASSERT_TRUE(waitUntil([&] { return allMinimized(client.pid()); }));

  // Quellmar killed and started again: a new connection, which finds the window minimised.
  controller.reset();
  windows.reset();
  connection = XcbConnection::open();
  ASSERT_TRUE(connection);
  windows = std::make_unique<ClientWindowWatcher>(*connection);
  controller = std::make_unique<RunningApplicationController>(*connection, *windows);
  std::vector<AppLockTarget> toFront;
  std::vector<AppLockTarget> unhidden;
  auto frontSubscription = controller->applicationRestoredToFront.connect(
      [&](const AppLockTarget& t) { toFront.push_back(t); });
  auto backgroundSubscription = controller->applicationUnhidden.connect(
      [&](const AppLockTarget& t) { unhidden.push_back(t); });

  userRuns({"windowactivate", QString::number(window)});
  ASSERT_TRUE(waitUntil([&] { return !toFront.empty(); }));
  EXPECT_EQ(toFront.front(), targetOf(ids::gtk, client.pid()));
  EXPECT_TRUE(unhidden.empty());
  ASSERT_TRUE(waitUntil([&] { return isActive(client.pid()); }));
}

TEST_F(RunningApplicationControllerTest, EndedProcessIsReportedOnceAndNeverActedOn) {
  auto client = std::make_unique<ClientProcess>(kGtkApp);
  const pid_t pid = client->pid();
  ASSERT_TRUE(waitForApplication(pid));
  const auto target = targetOf(ids::gtk, pid);
  std::vector<TerminatedApplication> ended;
  auto subscription = controller->applicationTerminated.connect(
      [&](const TerminatedApplication& t) { ended.push_back(t); });

  client->kill();
  ASSERT_TRUE(waitUntil([&] { return !ended.empty(); }));
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended.front().processIdentifier, pid);
  EXPECT_EQ(ended.front().target, target);

  EXPECT_FALSE(controller->isRunning(target));
  EXPECT_EQ(hideAndWait(target), false);
  EXPECT_FALSE(controller->isFrontmost(target));
  EXPECT_EQ(activateAndWait(target), false);
  EXPECT_TRUE(controller->runningTargets({ids::gtk}).empty());
}

TEST_F(RunningApplicationControllerTest, NewApplicationIsAnnouncedWithItsIdentity) {
  std::vector<RunningApplication> launched;
  auto subscription = controller->applicationLaunched.connect(
      [&](const RunningApplication& app) { launched.push_back(app); });
  ClientProcess client({"--windows", "2", "--kde-id", "org.quellmar.test.Kde"});
  ASSERT_TRUE(waitForApplication(client.pid(), 2));
  ASSERT_TRUE(waitUntil([&] { return !launched.empty(); }));
  waitUntil([] { return false; }, std::chrono::milliseconds(200));
  ASSERT_EQ(launched.size(), 1u);  // one process, however many windows
  EXPECT_EQ(launched.front().process.pid, client.pid());
  EXPECT_EQ(controller->lockTarget(launched.front()), targetOf(ids::kde, client.pid()));
}

TEST_F(RunningApplicationControllerTest, ActiveWindowChangesNameTheFrontmostApplication) {
  ClientProcess regular(kGtkApp);
  ClientProcess panel({"--skip-taskbar", "--kde-id", "org.quellmar.test.Kde"});
  auto regularApp = waitForApplication(regular.pid());
  auto panelApp = waitForApplication(panel.pid());
  ASSERT_TRUE(regularApp && panelApp);
  std::vector<std::optional<ActiveApplication>> changes;
  auto subscription = controller->activeApplicationChanged.connect(
      [&](const std::optional<ActiveApplication>& active) { changes.push_back(active); });
  const auto activateAndWaitFor = [&](const RunningApplication& app) {
    userRuns({"windowactivate", QString::number(app.windows.front())});
    return waitUntil([&] {
      return !changes.empty() && changes.back() &&
             changes.back()->processIdentifier == app.process.pid;
    });
  };

  ASSERT_TRUE(activateAndWaitFor(*panelApp));
  EXPECT_EQ(changes.back()->target, targetOf(ids::kde, panel.pid()));
  EXPECT_FALSE(changes.back()->isRegular);

  ASSERT_TRUE(activateAndWaitFor(*regularApp));
  EXPECT_EQ(changes.back()->target, targetOf(ids::gtk, regular.pid()));
  EXPECT_TRUE(changes.back()->isRegular);
  EXPECT_EQ(controller->frontmostApplication(), changes.back());
}

// Makes the next process the kernel creates get `pid`, as checkpoint/restore tools do.
bool nextPidWillBe(pid_t pid) {
  std::ofstream lastPid("/proc/sys/kernel/ns_last_pid");
  lastPid << (pid - 1);
  lastPid.flush();
  return static_cast<bool>(lastPid);
}

TEST_F(RunningApplicationControllerTest, ReusedProcessIdentifierIsAnotherApplication) {
  if (!std::ofstream("/proc/sys/kernel/ns_last_pid")) {
    GTEST_SKIP() << "this system does not let the test choose process identifiers";
  }
  auto first = std::make_unique<ClientProcess>(kGtkApp);
  const pid_t pid = first->pid();
  ASSERT_TRUE(waitForApplication(pid));
  const auto oldTarget = targetOf(ids::gtk, pid);
  ASSERT_TRUE(controller->isRunning(oldTarget));
  first->kill();
  first.reset();

  // Other processes on the machine may take the identifier first; try a few times.
  std::unique_ptr<ClientProcess> second;
  for (int attempt = 0; attempt < 20 && !second; ++attempt) {
    ASSERT_TRUE(nextPidWillBe(pid)) << "ns_last_pid is not writable";
    auto candidate =
        std::make_unique<ClientProcess>(QStringList{"--gtk-id", "org.quellmar.test.Second"});
    if (candidate->pid() == pid) {
      second = std::move(candidate);
    }
  }
  ASSERT_TRUE(second) << "could not reuse process identifier " << pid;
  ASSERT_TRUE(waitUntil([&] { return controller->isRunning(targetOf(ids::second, pid)); }));

  EXPECT_FALSE(controller->isRunning(oldTarget));
  EXPECT_EQ(hideAndWait(oldTarget), false);
  EXPECT_FALSE(allMinimized(pid));
  EXPECT_FALSE(controller->isFrontmost(oldTarget));
  EXPECT_EQ(activateAndWait(oldTarget), false);
  EXPECT_EQ(controller->runningTargets({ids::gtk, ids::second}),
            std::vector<AppLockTarget>{targetOf(ids::second, pid)});
}

}  // namespace
}  // namespace quellmar::testing
