// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "x11/X11ShieldWindowSystem.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  // The shield on the private X display, as the X11 desktop backend installs it.
  quellmar::ShieldWindowSystem::install(std::make_shared<quellmar::X11ShieldWindowSystem>());
  return RUN_ALL_TESTS();
}
