// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <memory>
#include <optional>

#include "EventLoopWait.h"
#include "services/DisplayShieldController.h"
#include "tasks/QtTaskLoop.h"
#include "ui/shield/ShieldPanel.h"

namespace quellmar {
namespace {

using testing::spinUntil;

// Counts every top-level ShieldPanel that still exists, including ones not yet deleted. Tests use
// it to see that replaced or dismissed panels are really gone.
int shieldWindows() {
  int count = 0;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    count += qobject_cast<ShieldPanel*>(widget) ? 1 : 0;
  }
  return count;
}

// The test main's offscreen configuration gives two screens. Presenting must give one panel per
// screen, in the order of QGuiApplication::screens, each covering its screen, with the first panel
// taking focus.
TEST(TwoScreensTest, OnePanelPerScreenInScreenOrderAndTheFirstIsFocused) {
  const auto screens = QGuiApplication::screens();
  ASSERT_EQ(screens.size(), 2);
  DisplayShieldController shield;
  shield.present("Notes", nullptr, nullptr);
  ASSERT_EQ(shield.panels().size(), 2u);
  for (int i = 0; i < 2; ++i) {
    ShieldPanel* panel = shield.panels()[i];
    EXPECT_EQ(panel->screenFrame(), screens[i]->geometry());
    EXPECT_EQ(panel->screen(), screens[i]);
    // The panel's actual geometry can settle only after events run, so the test waits for it.
    // screenFrame() is checked at once.
    EXPECT_TRUE(spinUntil([&] { return panel->geometry() == screens[i]->geometry(); }))
        << "panel " << i;
    EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("shieldTitle"))->text(), "Notes is locked");
  }
  EXPECT_TRUE(spinUntil([&] { return shield.panels().front()->isActiveWindow(); }));

  // A QPointer turns null once its panel is deleted. Presenting again must replace the panels
  // rather than add to them, so two windows remain and the old one disappears.
  QPointer<ShieldPanel> old = shield.panels().back();
  shield.present("Mail", nullptr, nullptr);
  EXPECT_EQ(shield.panels().size(), 2u);
  EXPECT_TRUE(spinUntil([&] { return old.isNull() && shieldWindows() == 2; }));
  shield.dismiss();
  EXPECT_TRUE(spinUntil([&] { return shieldWindows() == 0; }));
}

struct Answer {
  std::optional<bool> value;
};

// The answer is kept in a shared_ptr so the test can poll for it after the coroutine ends.
Task<void> bringForward(DisplayShieldController* shield, std::shared_ptr<Answer> answer) {
  answer->value = co_await shield->bringForward();
}

// Without X11 there is no window manager to confirm the focus: the shield must not claim it.
TEST(TwoScreensTest, BringForwardAnswersFalseWhereNoWindowManagerCanConfirmFocus) {
  QtTaskLoop loop;
  DisplayShieldController shield;
  shield.present("Notes", nullptr, nullptr);
  // The test first waits until Qt reports the panel as active. The false answer then cannot come
  // from a panel that never got focus.
  ASSERT_TRUE(spinUntil([&] { return shield.panels().front()->isActiveWindow(); }));
  auto answer = std::make_shared<Answer>();
  spawn(loop, bringForward(&shield, answer));
  ASSERT_TRUE(spinUntil([&] { return answer->value.has_value(); }));
  EXPECT_FALSE(*answer->value);
}

}  // namespace
}  // namespace quellmar
