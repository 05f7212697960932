#include <gtest/gtest.h>

#include <QGuiApplication>

int main(int argc, char** argv) {
#ifdef CATALOG_OFFSCREEN
  qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
  QGuiApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
