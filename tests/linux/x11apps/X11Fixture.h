// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "TestDesktop.h"
#include "TestTaskLoop.h"
#include "x11/ClientWindowWatcher.h"
#include "x11/RunningApplicationController.h"
#include "x11/WindowQueries.h"
#include "x11/XcbConnection.h"

namespace quellmar::testing {

// A test client that names itself as a GTK application.
inline const QStringList kGtkApp = {"--gtk-id", "org.quellmar.test.Gtk"};

inline AppLockTarget targetOf(const char* id, pid_t pid) {
  return AppLockTarget{id, static_cast<std::int32_t>(pid)};
}

// What the user does through the taskbar or a window's buttons, from another X client.
inline void userRuns(const QStringList& xdotoolArguments) {
  ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), xdotoolArguments), 0);
}

// The shell's connection, watcher and controller against the private display.
class X11Fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    connection = XcbConnection::open();
    ASSERT_TRUE(connection) << "no X server";
    // On a busy machine the window manager may still be starting.
    ASSERT_TRUE(
        waitUntil([&] { return hasEwmhWindowManager(*connection); }, std::chrono::seconds(30)))
        << "no window manager";
    windows = std::make_unique<ClientWindowWatcher>(*connection);
    controller = std::make_unique<RunningApplicationController>(*connection, *windows);
  }

  void TearDown() override {
    controller.reset();
    windows.reset();
    connection.reset();
  }

  std::optional<RunningApplication> application(pid_t pid) {
    for (auto& app : controller->runningApplications()) {
      if (app.process.pid == pid) {
        return app;
      }
    }
    return std::nullopt;
  }

  // Waits until the process shows `windowCount` managed windows; answers its application.
  // Managed means the window manager has given each its WM_STATE: the client list may still
  // name a window of an ended client whose identifier the server has handed to a new window of
  // this one, which is then read half made (its type not set yet) before it is managed.
  std::optional<RunningApplication> waitForApplication(pid_t pid, std::size_t windowCount = 1) {
    std::optional<RunningApplication> found;
    waitUntil([&] {
      found = application(pid);
      return found && found->windows.size() >= windowCount &&
             std::ranges::all_of(found->windowStates, [](const WindowState& state) {
               return state.wmState.has_value();
             });
    });
    return found;
  }

  // Runs hide to its answer on the Qt-driven loop.
  std::optional<bool> hideAndWait(const AppLockTarget& target) {
    std::optional<bool> answer;
    auto handle = spawn(hideLoop, runHide(*controller, target, answer));
    waitUntil([&] { return handle.isFinished(); }, std::chrono::seconds(10));
    return answer;
  }

  static Task<void> runHide(RunningApplicationController& controller, AppLockTarget target,
                            std::optional<bool>& answer) {
    answer = co_await controller.hide(std::move(target));
  }

  bool allMinimized(pid_t pid) {
    auto app = application(pid);
    return app && app->isHidden();
  }

  // Declared first: it outlives the controller, whose hides answer through it.
  TestTaskLoop hideLoop;
  std::unique_ptr<XcbConnection> connection;
  std::unique_ptr<ClientWindowWatcher> windows;
  std::unique_ptr<RunningApplicationController> controller;
};

}  // namespace quellmar::testing
