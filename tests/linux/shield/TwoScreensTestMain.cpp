// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// Two side-by-side screens of different sizes, through Qt's offscreen platform: the private Xvfb
// has a single output, and Qt does not see RandR monitors.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const auto config = std::filesystem::temp_directory_path() /
                      ("quellmar-two-screens-" + std::to_string(::getpid()) + ".json");
  {
    std::ofstream out(config);
    out << R"({"screens": [
      {"name": "left", "x": 0, "y": 0, "width": 800, "height": 600, "logicalDpi": 96,
       "logicalBaseDpi": 96, "dpr": 1},
      {"name": "right", "x": 800, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96,
       "logicalBaseDpi": 96, "dpr": 1}]})";
  }
  const std::string platform = "offscreen:configfile=" + config.string();
  ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
  int rc = 0;
  {
    QApplication app(argc, argv);
    rc = RUN_ALL_TESTS();
  }
  std::filesystem::remove(config);
  return rc;
}
