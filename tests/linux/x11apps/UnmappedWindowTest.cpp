// SPDX-License-Identifier: GPL-3.0-or-later
// A window manager that ignores the request to iconify: at the hide's deadline Quellmar unmaps
// the window itself, and the window manager lets go of it. The window stays the app's, out of
// view, until Quellmar maps it back, whichever way the app stops being locked.
#include <gtest/gtest.h>

#include <QProcess>
#include <functional>

#include "TestTaskLoop.h"
#include "X11Fixture.h"
#include "tasks/Task.h"

namespace quellmar::testing {
namespace {

Task<void> runActivate(RunningApplicationController& controller, AppLockTarget target,
                       std::optional<bool>& answer) {
  answer = co_await controller.activate(std::move(target));
}

class StubbornWindowManagerTest : public X11Fixture {
 public:
  void SetUp() override {
    // A display of its own: the private desktop's openbox iconifies as asked.
    xvfb.setProgram(QStringLiteral("Xvfb"));
    xvfb.setArguments({"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp",
                       "-noreset", "+extension", "X-Resource"});
    xvfb.start();
    QByteArray number;
    ASSERT_TRUE(waitUntil([&] {
      number += xvfb.readAllStandardOutput();
      return number.contains('\n') || xvfb.state() == QProcess::NotRunning;
    }));
    ASSERT_TRUE(number.contains('\n')) << "Xvfb did not start";
    savedDisplay = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":" + number.trimmed());

    windowManager.setProgram(QStringLiteral(QUELLMAR_STUBBORN_WM));
    windowManager.start();
    QByteArray ready;
    ASSERT_TRUE(waitUntil([&] {
      ready += windowManager.readAllStandardOutput();
      return ready.contains("ready") || windowManager.state() == QProcess::NotRunning;
    }));
    ASSERT_TRUE(ready.contains("ready")) << "the window manager did not start";
    X11Fixture::SetUp();
  }

  void TearDown() override {
    X11Fixture::TearDown();
    for (QProcess* process : {&windowManager, &xvfb}) {
      process->kill();
      process->waitForFinished(5000);
    }
    qputenv("DISPLAY", savedDisplay);
  }

  void lock(const std::unordered_set<std::string>& identifiers,
            std::unordered_set<AppLockTarget> unlocked = {}) {
    controller->setLockedApplications(LockedApplications{identifiers, std::move(unlocked)});
  }

  bool isViewable(xcb_window_t window) {
    XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        connection->raw(), xcb_get_window_attributes(connection->raw(), window), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  }

  bool isManaged(xcb_window_t window) {
    const auto clients = readClientList(*connection);
    return std::find(clients.begin(), clients.end(), window) != clients.end();
  }

  // Quellmar quits: its backend gives back what it unmapped, then the controller goes.
  void quit() {
    controller->restoreAllUnmapped();
    controller.reset();
  }

  std::optional<bool> activateAndWait(const AppLockTarget& target) {
    std::optional<bool> answer;
    auto handle = spawn(hideLoop, runActivate(*controller, target, answer));
    waitUntil([&] { return handle.isFinished(); }, std::chrono::seconds(10));
    return answer;
  }

  QProcess xvfb;
  QProcess windowManager;
  QByteArray savedDisplay;
};

TEST_F(StubbornWindowManagerTest, AWindowUnmappedAtTheDeadlineStaysTheAppsUntilMappedBack) {
  struct Case {
    const char* name;
    std::function<void(StubbornWindowManagerTest&, const AppLockTarget&)> release;
  };
  const std::vector<Case> cases = {
      {"unlocked", [](StubbornWindowManagerTest& t,
                      const AppLockTarget& target) { t.lock({ids::gtk}, {target}); }},
      {"protection off", [](StubbornWindowManagerTest& t, const AppLockTarget&) { t.lock({}); }},
      {"the app unprotected",
       [](StubbornWindowManagerTest& t, const AppLockTarget&) { t.lock({ids::kde}); }},
      {"Quellmar quits", [](StubbornWindowManagerTest& t, const AppLockTarget&) { t.quit(); }},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    if (!controller) {
      controller = std::make_unique<RunningApplicationController>(*connection, *windows);
    }
    lock({ids::gtk});
    ClientProcess client(kGtkApp);
    auto app = waitForApplication(client.pid());
    ASSERT_TRUE(app);
    const xcb_window_t window = app->windows.front();
    const auto target = targetOf(ids::gtk, client.pid());
    ASSERT_TRUE(isViewable(window));

    // The iconify is ignored: at the deadline the window is unmapped, and the hide says so.
    EXPECT_EQ(hideAndWait(target), false);
    EXPECT_FALSE(isViewable(window));
    ASSERT_TRUE(waitUntil([&] { return !isManaged(window); }, std::chrono::seconds(5)))
        << "the window manager kept the window";

    // Still the app's, and still running: out of view, so a further hide has nothing to do.
    EXPECT_TRUE(controller->isRunning(target));
    EXPECT_EQ(controller->runningTargets({ids::gtk}), std::vector<AppLockTarget>{target});
    const auto unmapped = controller->runningApplication(target);
    ASSERT_TRUE(unmapped);
    EXPECT_TRUE(unmapped->isHidden());
    EXPECT_EQ(hideAndWait(target), true);

    test.release(*this, target);
    EXPECT_TRUE(
        waitUntil([&] { return isViewable(window) && isManaged(window); }, std::chrono::seconds(5)))
        << "the window was not mapped back";
    if (controller) {
      EXPECT_TRUE(controller->isRunning(target));
    }
  }
}

TEST_F(StubbornWindowManagerTest, AnAppUnlockedAfterItsWindowWasUnmappedComesToTheFront) {
  lock({ids::gtk});
  ClientProcess other(kGtkApp);
  ClientProcess client(kGtkApp);
  ASSERT_TRUE(waitForApplication(other.pid()));
  auto app = waitForApplication(client.pid());
  ASSERT_TRUE(app);
  const auto target = targetOf(ids::gtk, client.pid());
  ASSERT_EQ(hideAndWait(target), false);
  ASSERT_TRUE(waitUntil([&] { return !isManaged(app->windows.front()); }));

  // Unlocked and brought forward, as after the owner's yes.
  lock({ids::gtk}, {target});
  EXPECT_EQ(activateAndWait(target), true);
  EXPECT_TRUE(controller->isFrontmost(target));
}

}  // namespace
}  // namespace quellmar::testing
