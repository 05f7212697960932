// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <optional>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests needs no display.
  std::optional<QApplication> app;
  if (!GTEST_FLAG_GET(list_tests)) {
    app.emplace(argc, argv);
  }
  return RUN_ALL_TESTS();
}
