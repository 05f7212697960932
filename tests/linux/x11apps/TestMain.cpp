// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>

#include "TestDesktop.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests happens outside the private desktop; it must not need a display.
  if (::testing::GTEST_FLAG(list_tests)) {
    return RUN_ALL_TESTS();
  }
  quellmar::testing::installTestDesktopEntries();
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
