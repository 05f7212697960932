// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/DisplayShieldController.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "EventLoopWait.h"
#include "TestX11.h"
#include "services/shield/ShieldPresentation.h"
#include "tasks/QtTaskLoop.h"
#include "ui/shield/AppShieldView.h"
#include "ui/shield/ShieldPanel.h"
#include "ui/shield/ShieldStatusLine.h"
#include "ui/shield/ShieldStyle.h"
#include "ui/shield/ShieldSymbolBadge.h"

namespace quellmar {
namespace {

using testing::spinUntil;
using testing::TestX11;

// The colour constants hold only RGB with no alpha byte; countPixels masks both sides to the low
// 24 bits, and the grab comparisons wrap them in QColor to add opaque alpha.
constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kGreen = 0x00FF00;
constexpr std::uint32_t kBlue = 0x0000FF;

// Grabbing window 0 captures the whole screen, and converting to RGB32 lets countPixels read each
// scanline as an array of QRgb.
QImage grabScreen() {
  return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
      QImage::Format_RGB32);
}

// Samples every second row and column, so a uniform image counts about a quarter of its pixels: a
// 1920x1080 screen of one colour gives 960*540 = 518400. Callers compare with zero or with
// width*height/8, which is then half the sampled points.
int countPixels(const QImage& image, QRgb colour) {
  int count = 0;
  for (int y = 0; y < image.height(); y += 2) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); x += 2) {
      count += (line[x] & 0xFFFFFF) == (colour & 0xFFFFFF) ? 1 : 0;
    }
  }
  return count;
}

// Finds a descendant of the panel by type and object name, because findChild searches recursively;
// answers null when none matches.
template <typename T>
T* child(ShieldPanel* panel, const char* name) {
  return panel->findChild<T*>(QString::fromLatin1(name));
}

// Held by a shared_ptr in both the test and the coroutine, so whichever ends last frees it; the
// optional stays empty until bringForward answers.
struct BringForwardResult {
  std::optional<bool> answer;
};

// Awaits bringForward and stores its answer, so tests can poll the result from the ordinary event
// loop instead of awaiting it themselves.
Task<void> runBringForward(ShieldPresenting* shield, std::shared_ptr<BringForwardResult> result) {
  result->answer = co_await shield->bringForward();
}

class DisplayShieldControllerTest : public ::testing::Test {
 protected:
  // A fatal assertion in SetUp skips the test body, so no test runs against a TestX11 that did not
  // report ok.
  void SetUp() override { ASSERT_TRUE(x.ok()); }

  // Installs actions that only count their calls, so tests can tell which button or key fired and
  // how many times.
  void presentCounting(const std::string& name) {
    shield.present(
        name, [this] { ++authenticateCalls; }, [this] { ++returnCalls; });
  }

  // The shield is on screen: mapped, drawn and covering.
  bool waitUntilShown() {
    // Every panel's window must be viewable; the loop returns true trivially when there are no
    // panels, which is why emptiness is checked after it.
    return spinUntil([&] {
      for (ShieldPanel* panel : shield.panels()) {
        if (!x.isViewable(static_cast<xcb_window_t>(panel->winId()))) {
          return false;
        }
      }
      return !shield.panels().empty();
    });
  }

  // Spawns the coroutine on the task loop and returns without waiting; a test passes a handle only
  // when it wants to cancel the task.
  std::shared_ptr<BringForwardResult> startBringForward(TaskHandle* handle = nullptr) {
    auto result = std::make_shared<BringForwardResult>();
    auto started = spawn(loop, runBringForward(&shield, result));
    if (handle) {
      *handle = started;
    }
    return result;
  }

  // Spins until the task answers; on timeout the EXPECT records a failure and value_or turns the
  // missing answer into false.
  bool bringForwardNow() {
    auto result = startBringForward();
    EXPECT_TRUE(spinUntil([&] { return result->answer.has_value(); }));
    return result->answer.value_or(false);
  }

  TestX11 x;
  QtTaskLoop loop;
  DisplayShieldController shield;
  int authenticateCalls = 0;
  int returnCalls = 0;
};

TEST_F(DisplayShieldControllerTest, PresentCoversEveryScreenAboveAnOtherApplication) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // A full-screen red window stands for another application; waiting for red first means a later
  // count of zero shows covering, not a window never drawn.
  x.mapColouredWindow(kRed, 0, 0, screen.width(), screen.height());
  ASSERT_TRUE(spinUntil([&] { return countPixels(grabScreen(), kRed) > 0; }));

  presentCounting("Notes");
  // Checked right after present with no event processing in between, so the controller must create
  // one panel per screen synchronously.
  ASSERT_EQ(shield.panels().size(), QGuiApplication::screens().size());
  ASSERT_TRUE(waitUntilShown());
  const QRgb background = shieldstyle::background().rgb();
  QImage image;
  ASSERT_TRUE(spinUntil([&] {
    image = grabScreen();
    return countPixels(image, kRed) == 0 && image.pixel(0, 0) == background &&
           image.pixel(image.width() - 1, image.height() - 1) == background;
  })) << "red pixels still visible: "
      << countPixels(image, kRed);
  // Under the 2x2 sampling a fully covered screen counts about width*height/4, so beating
  // width*height/8 means more than half the sampled points are background.
  EXPECT_GT(countPixels(image, background), image.width() * image.height() / 8)
      << "the covered screen shows the shield's own background";
  // For looking at the shield by eye: QUELLMAR_SHIELD_SCREENSHOT=/tmp/shield.png
  if (const char* path = std::getenv("QUELLMAR_SHIELD_SCREENSHOT")) {
    image.save(QString::fromLocal8Bit(path));
  }

  // Panels are expected in the same order as QGuiApplication::screens(), each with its frame equal
  // to that screen's geometry.
  for (std::size_t i = 0; i < shield.panels().size(); ++i) {
    ShieldPanel* panel = shield.panels()[i];
    const auto window = static_cast<xcb_window_t>(panel->winId());
    EXPECT_EQ(panel->screenFrame(), QGuiApplication::screens()[i]->geometry());
    EXPECT_EQ(panel->frameGeometry(), panel->screenFrame());
    EXPECT_FALSE(x.isOverrideRedirect(window)) << "a managed window, so a prompt can go above";
    // Each of the three states must be among the atoms in _NET_WM_STATE; other states may appear
    // too.
    const auto states = x.property32(window, "_NET_WM_STATE");
    for (const char* state :
         {"_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
      EXPECT_NE(std::find(states.begin(), states.end(), x.atom(state)), states.end()) << state;
    }
    // The property must hold exactly one value, the EWMH value 0xFFFFFFFF for all desktops; a list
    // with any other entry fails.
    EXPECT_EQ(x.property32(window, "_NET_WM_DESKTOP"), std::vector<std::uint32_t>{0xFFFFFFFF})
        << "on every virtual desktop";
  }
}

TEST_F(DisplayShieldControllerTest, TheShieldsFirstFrameIsOpaqueBeforeQtHasPainted) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // Red fills the primary screen at its own offset, so the probes around the centre fall inside
  // it.
  x.mapColouredWindow(kRed, screen.x(), screen.y(), screen.width(), screen.height());
  // Inside the other application's window, clear of its frame.
  const std::vector<QPoint> probes = {screen.center(), screen.center() - QPoint(200, 120),
                                      screen.center() + QPoint(200, 120)};
  // The other application is on screen, where the probes look.
  ASSERT_TRUE(
      x.waitWithoutEvents([&] { return x.screenPixel(probes[0].x(), probes[0].y()) == kRed; }));
  for (const QPoint& probe : probes) {
    ASSERT_EQ(x.screenPixel(probe.x(), probe.y()), kRed);
  }

  // Presented, and Qt's event loop not run: the server alone fills the mapped shield.
  presentCounting("Notes");
  // Expects exactly one panel, so this test assumes a single-screen display.
  ASSERT_EQ(shield.panels().size(), 1u);
  const auto panel = static_cast<xcb_window_t>(shield.panels().front()->winId());
  // Every wait here goes through waitWithoutEvents instead of spinUntil, keeping Qt from painting
  // the panel in between.
  ASSERT_TRUE(x.waitWithoutEvents([&] { return x.isViewable(panel); }));
  // Masked to 24 bits so it compares with screenPixel the same way the red probes did.
  const std::uint32_t background = shieldstyle::background().rgb() & 0xFFFFFF;
  ASSERT_TRUE(x.waitWithoutEvents(
      [&] { return x.screenPixel(probes[0].x(), probes[0].y()) == background; }));
  for (const QPoint& probe : probes) {
    EXPECT_EQ(x.screenPixel(probe.x(), probe.y()), background);
  }
  shield.dismiss();
}

TEST_F(DisplayShieldControllerTest, AWindowMappedAfterThePresentComesUpAboveTheShield) {
  presentCounting("Notes");
  ASSERT_TRUE(waitUntilShown());
  ASSERT_TRUE(bringForwardNow());
  // Stands for the authentication agent's dialog: an ordinary window that opens later.
  x.mapColouredWindow(kGreen, 200, 150, 400, 300);
  // The green window's centre is (200 + 400/2, 150 + 300/2) = (400, 300), the pixel sampled here.
  EXPECT_TRUE(spinUntil([&] { return grabScreen().pixel(400, 300) == QColor(kGreen).rgb(); }));
}

// Another app's window kept above would cover the shield once the shield lost the focus (here to
// a window standing for the agent's dialog): while the shield is up it is not kept above; it is
// again once the shield goes.
TEST_F(DisplayShieldControllerTest, AnotherAppsKeptAboveWindowEndsBelowTheShieldUntilItGoes) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const auto other = x.mapColouredWindow(kRed, 0, 0, screen.width(), screen.height());
  // Kept above before the shield appears, and confirmed, so the checks after present show that the
  // shield's presence cleared that state.
  x.keepAbove(other);
  ASSERT_TRUE(spinUntil([&] { return x.isKeptAbove(other); }));
  ASSERT_TRUE(spinUntil([&] { return countPixels(grabScreen(), kRed) > 0; }));

  presentCounting("Notes");
  ASSERT_TRUE(waitUntilShown());
  ASSERT_TRUE(bringForwardNow());
  const auto dialog = x.mapColouredWindow(kGreen, 200, 150, 400, 300);
  ASSERT_TRUE(spinUntil([&] { return x.activeWindow() == dialog; }))
      << "the dialog has the focus, the shield not";
  EXPECT_TRUE(spinUntil([&] { return grabScreen().pixel(400, 300) == QColor(kGreen).rgb(); }));
  int red = -1;
  // red is assigned inside the predicate so the failure message reports the last count seen, not
  // the initial -1.
  EXPECT_TRUE(spinUntil([&] { return (red = countPixels(grabScreen(), kRed)) == 0; }))
      << red << " pixels of the other app show over the shield";
  EXPECT_FALSE(x.isKeptAbove(other));

  shield.dismiss();
  // Dismissing must give back the kept-above state the window had before present.
  EXPECT_TRUE(spinUntil([&] { return x.isKeptAbove(other); }));
}

// A panel or dock (here a blue strip of the dock type) sits above ordinary windows. The shield
// covers it while it has the focus, and still does while another window (standing for the
// authentication agent's dialog) has it; that window is drawn above the shield, and once the
// shield goes the dock shows again.
TEST_F(DisplayShieldControllerTest, ADockStaysCoveredWhileTheAgentsDialogHasTheFocus) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // A 48-pixel strip along the bottom edge of the primary screen, given the dock window type.
  const QRect strip(0, screen.height() - 48, screen.width(), 48);
  x.mapColouredWindow(kBlue, strip.x(), strip.y(), strip.width(), strip.height(),
                      "_NET_WM_WINDOW_TYPE_DOCK");
  // The strip has width*48 pixels and sampling sees about a quarter, so the width*height/8
  // threshold means more than half of it shows.
  const auto bluePixels = [&] { return countPixels(grabScreen(), kBlue); };
  // Visible when there is no shield: the probe can see it.
  ASSERT_TRUE(spinUntil([&] { return bluePixels() > strip.width() * strip.height() / 8; }));

  presentCounting("Notes");
  ASSERT_TRUE(waitUntilShown());
  ASSERT_TRUE(bringForwardNow());
  EXPECT_TRUE(spinUntil([&] { return bluePixels() == 0; }))
      << "covered while the shield is focused";

  const auto dialog = x.mapColouredWindow(kGreen, 200, 150, 400, 300);
  ASSERT_TRUE(spinUntil([&] { return x.activeWindow() == dialog; }))
      << "the dialog has the focus, the shield not";
  EXPECT_TRUE(spinUntil([&] { return grabScreen().pixel(400, 300) == QColor(kGreen).rgb(); }))
      << "the dialog is above the shield";
  // Settled: the dialog drawn above the shield, and no pixel of the dock.
  int blue = -1;
  EXPECT_TRUE(spinUntil([&] { return (blue = bluePixels()) == 0; }))
      << blue << " pixels of the dock show over the shield";
  EXPECT_EQ(grabScreen().pixel(400, 300), QColor(kGreen).rgb());

  shield.dismiss();
  EXPECT_TRUE(spinUntil([&] { return bluePixels() > strip.width() * strip.height() / 8; }));
  EXPECT_TRUE(spinUntil([&] { return !x.isKeptAbove(dialog); })) << "the dialog is left as it was";
}

TEST_F(DisplayShieldControllerTest, ShowsTheTextsAndFollowsUpdates) {
  EXPECT_EQ(shield.presentation().appName(), "App");
  EXPECT_EQ(shield.presentation().message(),
            "Confirm it\u2019s you in the system prompt to continue.");
  presentCounting("Notes");
  ASSERT_FALSE(shield.panels().empty());
  for (ShieldPanel* panel : shield.panels()) {
    auto* title = child<QLabel>(panel, "shieldTitle");
    auto* status = child<ShieldStatusLine>(panel, "shieldStatus");
    auto* primary = child<QPushButton>(panel, "shieldPrimaryButton");
    auto* back = child<QPushButton>(panel, "shieldBackButton");
    auto* symbol = child<ShieldSymbolBadge>(panel, "shieldSymbol");
    ASSERT_TRUE(title && status && primary && back && symbol);
    EXPECT_EQ(title->text(), "Notes is locked");
    EXPECT_EQ(child<QLabel>(panel, "shieldMessage")->text(),
              "Confirm it\u2019s you in the system prompt to open Notes.");
    EXPECT_EQ(child<QLabel>(panel, "shieldFootnote")->text(),
              "Your system verifies your identity. Quellmar never sees your password.");
    EXPECT_EQ(status->visibleText(), "Protected by Quellmar");
    EXPECT_EQ(primary->text(), "Unlock Notes");
    EXPECT_TRUE(primary->isEnabled());
    EXPECT_EQ(back->text(), "Back to Quellmar");
    EXPECT_EQ(symbol->symbol(), ShieldSymbol::lockFill);
    EXPECT_GE(primary->width(), primary->sizeHint().width()) << "as wide as its text needs";

    // The title is announced as a heading, the status line's accessible name differs from its
    // visible text, and the symbol is invisible to accessibility.
    auto* titleA11y = QAccessible::queryAccessibleInterface(title);
    ASSERT_NE(titleA11y, nullptr);
    EXPECT_EQ(titleA11y->role(), QAccessible::Heading);
    EXPECT_EQ(titleA11y->text(QAccessible::Name), "Notes is locked");
    auto* statusA11y = QAccessible::queryAccessibleInterface(status);
    ASSERT_NE(statusA11y, nullptr);
    EXPECT_EQ(statusA11y->text(QAccessible::Name), "App remains locked");
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(symbol)->state().invisible);
  }

  // true marks authentication as running: message, symbol and status change, and the primary
  // button is disabled and relabelled while the title and back button stay.
  shield.update("Confirm in the system authentication prompt.", true);
  for (ShieldPanel* panel : shield.panels()) {
    auto* primary = child<QPushButton>(panel, "shieldPrimaryButton");
    auto* status = child<ShieldStatusLine>(panel, "shieldStatus");
    EXPECT_EQ(child<QLabel>(panel, "shieldMessage")->text(),
              "Confirm in the system authentication prompt.");
    EXPECT_EQ(child<QLabel>(panel, "shieldTitle")->text(), "Notes is locked");
    EXPECT_EQ(primary->text(), "Authentication in progress");
    EXPECT_FALSE(primary->isEnabled());
    EXPECT_TRUE(child<QPushButton>(panel, "shieldBackButton")->isEnabled());
    EXPECT_EQ(status->visibleText(), "Waiting for the system");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(status)->text(QAccessible::Name),
              "Waiting for system authentication");
    EXPECT_EQ(child<ShieldSymbolBadge>(panel, "shieldSymbol")->symbol(), ShieldSymbol::key);
  }

  // false ends the running state; the primary button gets its unlock label back and is enabled
  // again.
  shield.update("Notes stays locked. Try again when you're ready.", false);
  EXPECT_EQ(child<QPushButton>(shield.panels().front(), "shieldPrimaryButton")->text(),
            "Unlock Notes");
  EXPECT_TRUE(child<QPushButton>(shield.panels().front(), "shieldPrimaryButton")->isEnabled());
}

TEST_F(DisplayShieldControllerTest, ButtonsCallTheActionsUntilDismissed) {
  presentCounting("Notes");
  ShieldPanel* panel = shield.panels().front();
  // QPointer lets the test see when the dismissed panel's buttons are actually deleted.
  QPointer<QPushButton> primary = child<QPushButton>(panel, "shieldPrimaryButton");
  QPointer<QPushButton> back = child<QPushButton>(panel, "shieldBackButton");
  primary->click();
  back->click();
  EXPECT_EQ(authenticateCalls, 1);
  EXPECT_EQ(returnCalls, 1);

  shield.update("Confirm in the system authentication prompt.", true);
  primary->click();
  back->click();
  EXPECT_EQ(authenticateCalls, 1) << "no second prompt while one is open";
  EXPECT_EQ(returnCalls, 2);

  shield.dismiss();
  EXPECT_TRUE(shield.panels().empty());
  ASSERT_TRUE(primary && back) << "still alive until the event loop deletes them";
  // After dismiss the widgets still exist, but neither update nor clicks may reach an action; the
  // counts stay at 1 and 2.
  shield.update("x", false);
  primary->click();
  back->click();
  EXPECT_EQ(authenticateCalls, 1);
  EXPECT_EQ(returnCalls, 2);
  EXPECT_FALSE(shield.presentation().authenticate);
  EXPECT_FALSE(shield.presentation().returnToDesktop);
  EXPECT_TRUE(spinUntil([&] { return primary.isNull() && back.isNull(); }));
  shield.dismiss();  // without a shield: nothing happens
}

// The back action dismisses from inside its own click, so the panel and button must outlive that
// call and be deleted later by the event loop.
TEST_F(DisplayShieldControllerTest, AnActionMayDismissTheShieldFromItsOwnClick) {
  shield.present(
      "Notes", [] {},
      [this] {
        ++returnCalls;
        shield.dismiss();
      });
  QPointer<QPushButton> back = child<QPushButton>(shield.panels().front(), "shieldBackButton");
  back->click();
  EXPECT_EQ(returnCalls, 1);
  EXPECT_TRUE(shield.panels().empty());
  EXPECT_TRUE(spinUntil([&] { return back.isNull(); }));
}

TEST_F(DisplayShieldControllerTest, OnlyDismissTakesAPanelDown) {
  presentCounting("Notes");
  ASSERT_TRUE(waitUntilShown());
  ShieldPanel* panel = shield.panels().front();
  // What the window manager's close button or Alt+F4 turns into.
  EXPECT_FALSE(panel->close());
  EXPECT_TRUE(panel->isVisible());
  QPointer<ShieldPanel> watched = panel;
  shield.dismiss();
  EXPECT_FALSE(watched->isVisible());
  EXPECT_TRUE(spinUntil([&] { return watched.isNull(); }));
}

TEST_F(DisplayShieldControllerTest, ReturnAndEscapeAreTheButtonsKeys) {
  presentCounting("Notes");
  ASSERT_TRUE(waitUntilShown());
  // The panel needs the focus so the key presses sent by xdotool reach it: Return runs the primary
  // action, Escape the back action.
  ASSERT_TRUE(bringForwardNow());
  // QProcess::execute answers the exit code, so 0 means xdotool ran and sent the key.
  ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                              {QStringLiteral("key"), QStringLiteral("Return")}),
            0);
  EXPECT_TRUE(spinUntil([&] { return authenticateCalls == 1; }));
  ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                              {QStringLiteral("key"), QStringLiteral("Escape")}),
            0);
  EXPECT_TRUE(spinUntil([&] { return returnCalls == 1; }));
}

TEST_F(DisplayShieldControllerTest, PresentTwiceLeavesOnePanelPerScreen) {
  // Counts live ShieldPanel top-level widgets, including hidden ones not yet deleted.
  auto shieldWindows = [] {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      count += qobject_cast<ShieldPanel*>(widget) ? 1 : 0;
    }
    return count;
  };
  const int screens = static_cast<int>(QGuiApplication::screens().size());
  presentCounting("Notes");
  QPointer<ShieldPanel> first = shield.panels().front();
  // A second present replaces the panels: the front one is a different object showing the new
  // name, and the first is deleted later.
  presentCounting("Mail");
  EXPECT_EQ(static_cast<int>(shield.panels().size()), screens);
  EXPECT_NE(shield.panels().front(), first.data());
  EXPECT_EQ(child<QLabel>(shield.panels().front(), "shieldTitle")->text(), "Mail is locked");
  EXPECT_TRUE(spinUntil([&] { return first.isNull(); }));
  EXPECT_EQ(shieldWindows(), screens);
  ASSERT_TRUE(waitUntilShown());
  shield.dismiss();
  EXPECT_TRUE(spinUntil([&] { return shieldWindows() == 0; }));
}

TEST_F(DisplayShieldControllerTest, BringForwardTakesFocusBackFromAnotherApplication) {
  presentCounting("Notes");
  ASSERT_TRUE(waitUntilShown());
  const auto other = x.mapColouredWindow(kRed, 100, 100, 300, 200);
  // The other window must hold the focus, and Qt must see the panel as inactive, before
  // bringForward runs.
  x.activate(other);
  ASSERT_TRUE(spinUntil(
      [&] { return x.activeWindow() == other && !shield.panels().front()->isActiveWindow(); }));

  EXPECT_TRUE(bringForwardNow());
  ShieldPanel* panel = shield.panels().front();
  EXPECT_TRUE(panel->isActiveWindow());
  // Qt's idea of the active window and the one reported through TestX11 must agree on the panel.
  EXPECT_EQ(x.activeWindow(), static_cast<xcb_window_t>(panel->winId()));
}

// An app launched in front is locked at once: the shield is presented and the app hidden in
// the same turn of the event loop, the hiding on an X connection of its own that waits for the
// window manager without letting Qt run. The window manager then owes the focus to someone; it
// must end on the shield, not on Quellmar's main window that had it before the app.
TEST_F(DisplayShieldControllerTest, TheShieldWinsTheFocusFromAnAppHiddenAsItIsPresented) {
  QWidget mainWindow;
  mainWindow.setWindowTitle(QStringLiteral("Quellmar"));
  mainWindow.setGeometry(200, 150, 400, 300);
  mainWindow.show();
  const auto mainId = static_cast<xcb_window_t>(mainWindow.winId());
  ASSERT_TRUE(spinUntil([&] { return x.isViewable(mainId); }));
  x.activate(mainId);
  ASSERT_TRUE(spinUntil([&] { return x.activeWindow() == mainId; }));
  // Launched in front: the window manager focuses it as it maps it.
  const auto app = x.mapColouredWindow(kRed, 100, 100, 300, 200);
  ASSERT_TRUE(spinUntil([&] { return x.activeWindow() == app; }));

  presentCounting("Notes");
  // Hidden right after present, and the wait below sleeps instead of spinning, so Qt handles no
  // events between the two steps.
  x.iconify(app);
  QDeadlineTimer hideDeadline(std::chrono::milliseconds(500));
  while (!x.isIconic(app) && !hideDeadline.hasExpired()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(x.isIconic(app));

  EXPECT_TRUE(bringForwardNow());
  ShieldPanel* panel = shield.panels().front();
  EXPECT_EQ(x.activeWindow(), static_cast<xcb_window_t>(panel->winId()));
  EXPECT_TRUE(panel->isActiveWindow());
}

TEST_F(DisplayShieldControllerTest, BringForwardAnswersFalseWithoutAShieldToFocus) {
  EXPECT_FALSE(bringForwardNow()) << "no panels";

  presentCounting("Notes");
  ASSERT_TRUE(waitUntilShown());
  {
    TaskHandle handle;
    auto result = startBringForward(&handle);
    // Cancelled before the task loop has run the task: the answer must still arrive, as false,
    // rather than stay empty.
    handle.cancel();
    ASSERT_TRUE(spinUntil([&] { return result->answer.has_value(); }));
    EXPECT_FALSE(*result->answer) << "cancelled before it began";
  }
  {
    // Posted after the task's start: runs while the task sleeps after its first check.
    TaskHandle handle;
    auto result = startBringForward(&handle);
    loop.post([handle] { handle.cancel(); });
    ASSERT_TRUE(spinUntil([&] { return result->answer.has_value(); }));
    EXPECT_FALSE(*result->answer) << "cancelled while polling";
  }
  {
    auto result = startBringForward();
    // Dismissed from a posted callback, so the task has already started polling when the panels
    // go.
    loop.post([this] { shield.dismiss(); });
    ASSERT_TRUE(spinUntil([&] { return result->answer.has_value(); }));
    EXPECT_FALSE(*result->answer) << "dismissed while polling";
  }
  {
    presentCounting("Notes");
    auto result = startBringForward();
    // Dismissed synchronously, before the loop has run the task at all.
    shield.dismiss();
    ASSERT_TRUE(spinUntil([&] { return result->answer.has_value(); }));
    EXPECT_FALSE(*result->answer) << "dismissed before it began";
  }
}

TEST_F(DisplayShieldControllerTest, TheControllerMayGoWhileBringForwardRuns) {
  // Owned separately so it can be destroyed while bringForward is pending; the shared result
  // outlives the controller.
  auto owned = std::make_unique<DisplayShieldController>();
  owned->present("Notes", nullptr, nullptr);
  auto result = std::make_shared<BringForwardResult>();
  spawn(loop, runBringForward(owned.get(), result));
  // Captures owned by reference; the posted reset runs during the spin below, while this frame
  // still exists.
  loop.post([&] { owned.reset(); });
  ASSERT_TRUE(spinUntil([&] { return result->answer.has_value(); }));
  EXPECT_FALSE(*result->answer);
}

// Runs once with reduced motion and once without, building the view straight from a presentation
// with no controller or X checks.
class ReduceMotionTest : public ::testing::TestWithParam<bool> {};

TEST_P(ReduceMotionTest, TheWaitingRowAndTheSymbolChangeFollowTheSetting) {
  const bool reduceMotion = GetParam();
  ShieldPresentation presentation;
  AppShieldView view(presentation, reduceMotion);
  view.resize(800, 600);
  view.show();
  auto* status = view.findChild<ShieldStatusLine*>(QStringLiteral("shieldStatus"));
  auto* symbol = view.findChild<ShieldSymbolBadge*>(QStringLiteral("shieldSymbol"));
  EXPECT_FALSE(status->showsProgressIndicator());
  // Starting authentication shows the key symbol and waiting text either way; only the progress
  // indicator and the symbol's animation follow the setting.
  presentation.setIsAuthenticating(true);
  EXPECT_EQ(status->showsProgressIndicator(), !reduceMotion);
  EXPECT_EQ(symbol->symbol(), ShieldSymbol::key);
  EXPECT_EQ(symbol->isAnimating(), !reduceMotion);
  EXPECT_EQ(status->visibleText(), "Waiting for the system");
  // Holds for both values: with reduced motion no animation runs, otherwise the cross-fade has to
  // finish.
  EXPECT_TRUE(spinUntil([&] { return !symbol->isAnimating(); })) << "the cross-fade ends";
}

// Names the two instances reduced and animated instead of the default numeric suffixes.
INSTANTIATE_TEST_SUITE_P(Setting, ReduceMotionTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "reduced" : "animated"; });

}  // namespace
}  // namespace quellmar
