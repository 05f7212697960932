// SPDX-License-Identifier: GPL-3.0-or-later
#include "notifications/LockedAppOfProcess.h"

#include <gtest/gtest.h>

#include <map>

namespace quellmar {
namespace {

TEST(LockedAppOfProcessTest, TheNearestKnownApplicationAmongTheAncestorsDecides) {
  // mail (100) is locked; a second mail (300) holds an unlock; notes (200) is not protected.
  const std::vector<AppLockTarget> running{
      {"mail.desktop", 100}, {"notes.desktop", 200}, {"mail.desktop", 300}};
  LockedApplications locked;
  locked.bundleIdentifiers = {"mail.desktop"};
  locked.unlockedTargets = {{"mail.desktop", 300}};
  const std::map<std::int32_t, std::int32_t> parents{{100, 50},  {101, 100}, {102, 101}, {200, 50},
                                                     {201, 200}, {300, 50},  {301, 300}, {400, 1},
                                                     {50, 1},    {600, 601}, {601, 600}};
  const auto parentOf = [&](std::int32_t pid) -> std::optional<std::int32_t> {
    auto found = parents.find(pid);
    return found == parents.end() ? std::nullopt : std::optional(found->second);
  };

  const struct {
    std::int32_t pid;
    std::optional<std::string> app;
  } cases[] = {
      {100, "mail.desktop"},  // the app's own process
      {102, "mail.desktop"},  // a helper it started, two levels down
      {300, std::nullopt},    // the unlocked instance
      {301, std::nullopt},    // and its helper
      {201, std::nullopt},    // an unprotected app's helper
      {400, std::nullopt},    // nothing Quellmar knows
      {600, std::nullopt},    // a parent loop ends
      {999, std::nullopt},    // a process already gone
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lockedAppOfProcess(c.pid, running, locked, parentOf), c.app) << c.pid;
  }

  // Protection off: nothing is locked.
  EXPECT_EQ(lockedAppOfProcess(100, running, LockedApplications{}, parentOf), std::nullopt);
}

}  // namespace
}  // namespace quellmar
