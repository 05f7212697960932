// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "settings/SettingsReaderProperty.h"

namespace quellmar {
namespace {

// Replays the fuzzer's seed corpus (and every crash it ever found, kept there) on each test run.
TEST(SettingsCorpusTest, EveryCorpusInputKeepsTheReaderProperty) {
  const auto corpus = std::filesystem::path(QUELLMAR_SETTINGS_CORPUS);
  ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
  int replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_EQ(settingsReaderViolation(bytes.str()), std::nullopt);
    ++replayed;
  }
  EXPECT_GT(replayed, 0);
}

}  // namespace
}  // namespace quellmar
