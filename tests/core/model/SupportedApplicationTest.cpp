// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "model/SupportedApplication.h"

namespace quellmar {
namespace {

// Exactly eight identifiers must be listed; the set comparison ignores their order.
TEST(SupportedApplicationTest, TheEightRecoveryToolsAreListed) {
  EXPECT_EQ(unsupportedBundleIdentifiers(),
            (std::unordered_set<std::string>{
                "com.apple.finder", "com.apple.Terminal", "com.apple.systempreferences",
                "com.apple.ActivityMonitor", "com.apple.loginwindow", "com.apple.SecurityAgent",
                "com.apple.dt.Xcode", "com.openai.codex"}));
}

// Blank identifiers are refused, with trimming used only for that test. Exact matches to the
// listed identifiers are refused, and so is the own identifier when one is passed. For the listed
// agent identifier, any extension after a dot is refused, even a bare trailing dot, while an
// identifier that merely continues the same word is accepted.
TEST(SupportedApplicationTest, Rule) {
  const std::string own = "io.example.Own.desktop";
  struct Row {
    std::string identifier;
    std::optional<std::string> own;
    bool supported;
  };
  const Row rows[] = {
      {"org.gnome.TextEditor.desktop", own, true},
      {"", own, false},
      {"    ", own, false},
      {"\t\n", std::nullopt, false},
      {" com.apple.finder", own, true},  // only the blank test trims
      {"com.apple.finder", own, false},
      {own, own, false},
      {own, std::nullopt, true},
      {own + " ", own, true},  // compared exactly
      {"com.apple.Terminal", own, false},
      {"com.apple.terminal", own, true},
      {"com.apple.SecurityAgent", std::nullopt, false},
      {"com.apple.SecurityAgent.", own, false},
      {"com.apple.SecurityAgent.plugin", own, false},
      {"com.apple.SecurityAgentHelper", own, true},
      {"com.openai.codex", std::nullopt, false},
      {"com.apple.dt.Xcode", own, false},
      {"io.quellmar.Quellmar.desktop", own, true},  // the constant only counts when passed
      {std::string(kOwnBundleIdentifier), std::string(kOwnBundleIdentifier), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("'" + row.identifier + "' own=" + row.own.value_or("(none)"));
    // Builds an optional view into the row's own string, which outlives the call.
    const auto ownView =
        row.own ? std::optional<std::string_view>(*row.own) : std::optional<std::string_view>();
    EXPECT_EQ(isSupportedBundleIdentifier(row.identifier, ownView), row.supported);
  }
}

}  // namespace
}  // namespace quellmar
