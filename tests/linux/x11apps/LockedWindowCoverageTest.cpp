// SPDX-License-Identifier: GPL-3.0-or-later
// Every window of a locked app stays out of view: new ones, ones mapped again, popups, docks.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>

#include "X11Fixture.h"

namespace quellmar::testing {
namespace {

class LockedWindowCoverage : public X11Fixture {
 protected:
  void SetUp() override {
    X11Fixture::SetUp();
    unhidden = controller->applicationUnhidden.connect(
        [this](const AppLockTarget& target) { unhides.push_back(target); });
  }

  void lockGtkApps(bool locked) {
    LockedApplications value;
    if (locked) {
      value.bundleIdentifiers.insert(ids::gtk);
    }
    controller->setLockedApplications(value);
  }

  // The override-redirect windows of `pid` that are mapped now.
  std::vector<xcb_window_t> popupsOf(pid_t pid) {
    const auto windows = readMappedOverrideRedirectWindows(*connection);
    const auto pids = readWindowProcessIds(*connection, windows);
    std::vector<xcb_window_t> owned;
    for (std::size_t i = 0; i < windows.size(); ++i) {
      if (pids[i] == pid) {
        owned.push_back(windows[i]);
      }
    }
    return owned;
  }

  bool isIconified(pid_t pid, xcb_window_t window) {
    auto app = application(pid);
    if (!app) {
      return false;
    }
    auto it = std::find(app->windows.begin(), app->windows.end(), window);
    return it != app->windows.end() && app->windowStates[it - app->windows.begin()].isIconified();
  }

  std::vector<AppLockTarget> unhides;
  Connection unhidden;
};

TEST_F(LockedWindowCoverage, HideAnswersThroughTheLoopAndIconifiesAShadedWindow) {
  ClientProcess client(kGtkApp);
  auto app = waitForApplication(client.pid());
  ASSERT_TRUE(app);
  const xcb_window_t window = app->windows.front();
  ASSERT_EQ(QProcess::execute(QStringLiteral("wmctrl"),
                              {"-i", "-r", QString::number(window), "-b", "add,shaded"}),
            0);
  ASSERT_TRUE(waitUntil([&] {
    auto now = application(client.pid());
    return now && now->windowStates.front().isShaded;
  }));
  // Shaded is not out of view: its title bar is on screen.
  EXPECT_FALSE(application(client.pid())->windowStates.front().isIconified());

  std::optional<bool> answer;
  bool loopRanMeanwhile = false;
  auto handle = spawn(hideLoop, runHide(*controller, targetOf(ids::gtk, client.pid()), answer));
  hideLoop.post([&] { loopRanMeanwhile = !answer.has_value(); });
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(waitUntil([&] { return handle.isFinished(); }, std::chrono::seconds(5)));
  const auto took = std::chrono::steady_clock::now() - asked;
  std::printf("[ figure ] hide of a shaded window answered after %.1f ms\n",
              std::chrono::duration<double, std::milli>(took).count());
  // The loop went on while the window manager worked.
  EXPECT_TRUE(loopRanMeanwhile);
  EXPECT_EQ(answer, true);
  EXPECT_TRUE(isIconified(client.pid(), window));
}

TEST_F(LockedWindowCoverage, ALaterWindowOfALockedAppIsHiddenAtOnceAndReportedAsAnUnhide) {
  for (const bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "locked" : "unlocked");
    unhides.clear();
    lockGtkApps(locked);
    ClientProcess client(
        {"--gtk-id", "org.quellmar.test.Gtk", "--late-window", "800", "--late-unfocused"});
    auto app = waitForApplication(client.pid(), 2);
    ASSERT_TRUE(app);
    const xcb_window_t later = app->windows.back();
    if (!locked) {
      // Unlocked, the second window is shown as the app asked.
      waitUntil([&] { return isIconified(client.pid(), later); }, std::chrono::milliseconds(500));
      EXPECT_FALSE(isIconified(client.pid(), later));
      EXPECT_TRUE(unhides.empty());
      continue;
    }
    EXPECT_TRUE(waitUntil([&] { return isIconified(client.pid(), later); }));
    EXPECT_TRUE(waitUntil([&] { return !unhides.empty(); }));
    EXPECT_EQ(unhides.front(), targetOf(ids::gtk, client.pid()));
  }
}

TEST_F(LockedWindowCoverage, AWithdrawnWindowMappedAgainIsAnUnhide) {
  // Withdrawn while it is still in view: a plain unmap of a window the lock has already iconified
  // would be no withdrawal at all, so the lock comes once the window is gone. Quellmar's loop may
  // see the window gone before it comes back, or only once it is back: the window manager's
  // client list then looks as it did, and the withdrawal is told by the window's own state.
  for (const bool seenGone : {true, false}) {
    SCOPED_TRACE(seenGone ? "seen gone" : "back before the loop ran");
    lockGtkApps(false);
    ClientProcess client({"--gtk-id", "org.quellmar.test.Gtk", "--windows", "2"});
    auto app = waitForApplication(client.pid(), 2);
    ASSERT_TRUE(app);
    const xcb_window_t window = app->windows.back();
    ASSERT_TRUE(waitUntil([&] { return std::ranges::count(windows->clients(), window) == 1; }));
    // Neither xdotool nor the reads below run Qt's loop: nothing reaches the watcher meanwhile.
    userRuns({"windowunmap", "--sync", QString::number(window)});
    if (seenGone) {
      ASSERT_TRUE(waitUntil([&] { return std::ranges::count(windows->clients(), window) == 0; }));
    }
    lockGtkApps(true);
    unhides.clear();
    userRuns({"windowmap", "--sync", QString::number(window)});
    EXPECT_TRUE(waitUntil([&] { return !unhides.empty(); }));
    EXPECT_TRUE(waitUntil([&] { return isIconified(client.pid(), window); }));
  }
}

TEST_F(LockedWindowCoverage, PopupsOfALockedAppAreUnmappedAtTheLockAndWheneverTheyMap) {
  lockGtkApps(false);
  ClientProcess client({"--gtk-id", "org.quellmar.test.Gtk", "--popup", "--late-popup", "1500"});
  ASSERT_TRUE(waitForApplication(client.pid()));
  // Unlocked, its popup is on screen.
  ASSERT_TRUE(waitUntil([&] { return popupsOf(client.pid()).size() == 1; }));

  lockGtkApps(true);
  EXPECT_TRUE(waitUntil([&] { return popupsOf(client.pid()).empty(); }));
  // The second popup maps while locked; it goes again at once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int seen = 0;
  waitUntil([&] {
    seen += popupsOf(client.pid()).empty() ? 0 : 1;
    return std::chrono::steady_clock::now() > deadline;
  });
  EXPECT_TRUE(popupsOf(client.pid()).empty());
  std::printf("[ figure ] late popup seen mapped in %d polls\n", seen);
}

TEST_F(LockedWindowCoverage, WindowsTheWindowManagerWillNotMinimizeAreUnmappedAndHideFails) {
  for (const char* type : {"dock", "splash"}) {
    SCOPED_TRACE(type);
    ClientProcess client({"--gtk-id", "org.quellmar.test.Gtk", "--type", type});
    auto app = waitForApplication(client.pid());
    ASSERT_TRUE(app);
    const xcb_window_t window = app->windows.front();
    ASSERT_TRUE(app->windowStates.front().isUnminimizable);
    XcbReply<xcb_get_window_attributes_reply_t> before(xcb_get_window_attributes_reply(
        connection->raw(), xcb_get_window_attributes(connection->raw(), window), nullptr));
    ASSERT_TRUE(before && before->map_state == XCB_MAP_STATE_VIEWABLE);

    const auto target = targetOf(ids::gtk, client.pid());
    EXPECT_EQ(hideAndWait(target), false);
    XcbReply<xcb_get_window_attributes_reply_t> after(xcb_get_window_attributes_reply(
        connection->raw(), xcb_get_window_attributes(connection->raw(), window), nullptr));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->map_state, XCB_MAP_STATE_UNMAPPED);
  }
}

}  // namespace
}  // namespace quellmar::testing
