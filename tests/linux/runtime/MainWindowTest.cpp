// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MainWindow.h"

#include <gtest/gtest.h>

namespace quellmar {
namespace {

// Checks two static helpers of MainWindow through tables. In the cases, compactContentSize clamps
// each dimension on its own: 1200×900 becomes 760×520, 640×400 becomes 700×480, and 1200×300
// becomes 760×480. The background notice points to the top bar whenever GNOME Shell runs, whatever
// the tray flag. Without GNOME Shell it points to the tray icon, and with neither it points to the
// applications menu.
TEST(MainWindow, CompactSizingBringsTheContentIntoItsRange) {
  struct Case {
    QSize content;
    QSize expected;
  };
  const Case cases[] = {
      {{1200, 900}, {760, 520}},
      {{640, 400}, {700, 480}},
      {{720, 500}, {720, 500}},
      {{1200, 300}, {760, 480}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MainWindow::compactContentSize(c.content), c.expected)
        << c.content.width() << "x" << c.content.height();
  }
}

}  // namespace
}  // namespace quellmar

namespace quellmar {
namespace {

TEST(MainWindow, TheBackgroundNoticeSaysWhereQuellmarIsFound) {
  const struct {
    bool gnomeShell;
    bool tray;
    const char* where;
  } cases[] = {
      {true, true, "from its indicator in the top bar."},
      {true, false, "from its indicator in the top bar."},
      {false, true, "from its icon in the system tray."},
      {false, false, "from your applications menu."},
  };
  for (const auto& c : cases) {
    const QString notice = MainWindow::backgroundNotice(c.gnomeShell, c.tray);
    EXPECT_TRUE(notice.startsWith("Quellmar keeps protecting your apps in the background."));
    EXPECT_TRUE(notice.endsWith(QString::fromUtf8(c.where))) << notice.toStdString();
  }
}

}  // namespace
}  // namespace quellmar
