// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <optional>

#include "text/QtTranslation.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // gettext honours LANGUAGE only outside the plain "C" locale; C.UTF-8 exists everywhere.
  setenv("LC_ALL", "C.UTF-8", 1);
  unsetenv("LANGUAGE");
  std::optional<QApplication> app;
  if (!GTEST_FLAG_GET(list_tests)) {
    app.emplace(argc, argv);
    QCoreApplication::installTranslator(new quellmar::GettextTranslator(&*app));
  }
  return RUN_ALL_TESTS();
}
