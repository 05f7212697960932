// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MainWindow.h"

#include <gtest/gtest.h>

namespace quellmar {
namespace {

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
