// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <optional>

int main(int argc, char** argv) {
#ifdef CATALOG_OFFSCREEN
  qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests happens outside the private desktop, where no display exists.
  std::optional<QGuiApplication> app;
  if (!GTEST_FLAG_GET(list_tests)) {
    app.emplace(argc, argv);
  }
  return RUN_ALL_TESTS();
}
