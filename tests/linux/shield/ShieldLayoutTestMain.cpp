// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>

// Qt's offscreen platform: the shield's view is laid out and drawn without a display, with the
// machine's own fonts.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // gettext honours LANGUAGE only outside the plain "C" locale; C.UTF-8 exists everywhere.
  setenv("LC_ALL", "C.UTF-8", 1);
  unsetenv("LANGUAGE");
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
