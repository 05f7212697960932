// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "model/SupportedApplication.h"
#include "settings/ProtectionConfiguration.h"

namespace quellmar {
namespace {

using Kind = StoreError::Kind;

// Builds one ProtectedApp in which only the identifier must be given. The other fields default to
// a non-blank name, the whenYouLeave rule and no location, so each validation row changes just the
// field it is about.
ProtectedApp app(std::string identifier, std::string name = "Editor",
                 AppRelockRule rule = AppRelockRule::whenYouLeave,
                 std::optional<std::string> location = std::nullopt) {
  return ProtectedApp{std::move(identifier), std::move(name), rule, std::move(location)};
}

// Produces an otherwise default configuration, so two results can differ only in their apps and
// their enabled flag.
ProtectionConfiguration configurationWith(std::vector<ProtectedApp> apps, bool enabled = true) {
  ProtectionConfiguration configuration;
  configuration.isEnabled = enabled;
  configuration.apps = std::move(apps);
  return configuration;
}

// A default configuration is version 1, switched off, with the whenYouLeave default rule and no
// apps, and it equals a value-initialised ProtectionConfiguration.
TEST(ProtectionConfigurationTest, DefaultConfiguration) {
  const auto configuration = defaultConfiguration();
  EXPECT_EQ(configuration.version, 1);
  EXPECT_FALSE(configuration.isEnabled);
  EXPECT_EQ(configuration.defaultRule, AppRelockRule::whenYouLeave);
  EXPECT_TRUE(configuration.apps.empty());
  EXPECT_EQ(configuration, ProtectionConfiguration{});
}

TEST(ProtectionConfigurationTest, EqualityIsFieldByFieldAndOrderMatters) {
  const auto a = app("org.example.A.desktop");
  const auto b = app("org.example.B.desktop");
  EXPECT_EQ(configurationWith({a, b}), configurationWith({a, b}));
  // The apps compare as an ordered list, so the same two apps in swapped order give unequal
  // configurations.
  EXPECT_NE(configurationWith({a, b}), configurationWith({b, a}));
  EXPECT_NE(configurationWith({a}), configurationWith({a, b}));
  EXPECT_NE(configurationWith({a}, true), configurationWith({a}, false));
  auto located = a;
  located.selectedLocation = "file:///opt/a.desktop";
  // A location alone is enough to make two otherwise identical apps differ.
  EXPECT_NE(configurationWith({a}), configurationWith({located}));
}

// Each row holds a configuration and either the error kind validated() must report or nullopt for
// success. Some rows pin the order of the checks: version 2 with a duplicated identifier reports
// unsupportedVersion rather than invalidConfiguration.
TEST(ProtectionConfigurationTest, ValidationStepsInOrder) {
  const std::string own(kOwnBundleIdentifier);
  struct Row {
    std::string name;
    ProtectionConfiguration configuration;
    std::optional<Kind> error;
  };
  // Gives an otherwise valid configuration another version; 0, -1 and 2 are all refused, leaving 1
  // as the only accepted value.
  auto versioned = [](int version, std::vector<ProtectedApp> apps) {
    auto configuration = configurationWith(std::move(apps));
    configuration.version = version;
    return configuration;
  };
  // The rows also show several rules. Duplicate detection is case-sensitive, and identifiers and
  // names are kept untrimmed but refused when blank. The com.apple.SecurityAgent. prefix only
  // matches with its trailing dot, and an unsupported app is caught even after a good one.
  const Row rows[] = {
      {"no apps, protection on", configurationWith({}, true), std::nullopt},
      {"no apps, protection off", configurationWith({}, false), std::nullopt},
      {"version 2", versioned(2, {}), Kind::unsupportedVersion},
      {"version 0", versioned(0, {}), Kind::unsupportedVersion},
      {"version -1", versioned(-1, {}), Kind::unsupportedVersion},
      {"version is checked before the apps",
       versioned(2, {app("com.apple.Terminal"), app("com.apple.Terminal")}),
       Kind::unsupportedVersion},
      {"duplicate identifier", configurationWith({app("org.a.desktop"), app("org.a.desktop")}),
       Kind::invalidConfiguration},
      {"identifiers differing in case",
       configurationWith({app("org.a.desktop"), app("org.A.desktop")}), std::nullopt},
      {"blank display name", configurationWith({app("org.a.desktop", " \t\n")}),
       Kind::invalidConfiguration},
      {"empty display name", configurationWith({app("org.a.desktop", "")}),
       Kind::invalidConfiguration},
      {"blank identifier", configurationWith({app("   ")}), Kind::invalidConfiguration},
      {"own identifier", configurationWith({app(own)}), Kind::invalidConfiguration},
      {"recovery tool", configurationWith({app("com.apple.Terminal")}), Kind::invalidConfiguration},
      {"authentication agent plug-in", configurationWith({app("com.apple.SecurityAgent.x")}),
       Kind::invalidConfiguration},
      {"prefix without the dot", configurationWith({app("com.apple.SecurityAgentX")}),
       std::nullopt},
      {"an unsupported app after a good one",
       configurationWith({app("org.a.desktop"), app("com.apple.finder")}),
       Kind::invalidConfiguration},
      {"legacy rule",
       configurationWith({app("org.a.desktop", "A", AppRelockRule::fiveMinutesAfterLeaving)}),
       std::nullopt},
      {"surrounding spaces stay", configurationWith({app(" org.a.desktop ", " Name ")}),
       std::nullopt},
      {"location", configurationWith({app("org.a.desktop", "A", {}, "file:///opt/a.desktop")}),
       std::nullopt},
      // Whatever the reader would refuse is refused before it is written, so a save can never
      // produce a file that no longer loads.
      {"location that is not a URL",
       configurationWith({app("org.a.desktop", "A", {}, "/opt/a.desktop")}),
       Kind::invalidConfiguration},
      {"name that is not UTF-8", configurationWith({app("org.a.desktop", "A\xc3")}),
       Kind::invalidConfiguration},
      {"identifier that is not UTF-8", configurationWith({app("org.\xff.desktop")}),
       Kind::invalidConfiguration},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto result = row.configuration.validated();
    // Stops a row at once when success and failure disagree, so error() or value() is never read
    // from the wrong state.
    ASSERT_EQ(result.hasValue(), !row.error.has_value());
    if (row.error) {
      EXPECT_EQ(result.error().kind, *row.error);
      // Besides the kind, the whole error must equal the one built by its factory.
      EXPECT_EQ(result.error(), *row.error == Kind::unsupportedVersion
                                    ? StoreError::unsupportedVersion()
                                    : StoreError::invalidConfiguration());
    } else {
      // A valid configuration comes back unchanged; for example the surrounding spaces of "
      // org.a.desktop " survive.
      EXPECT_EQ(result.value(), row.configuration);
    }
  }
}

// validated() takes the identifier to refuse as the app's own. Without an argument it refuses
// kOwnBundleIdentifier, a given string replaces it, and std::nullopt turns the check off so any
// identifier may be listed.
TEST(ProtectionConfigurationTest, OwnIdentifierIsTheOneGiven) {
  const auto configuration = configurationWith({app("org.example.Self.desktop")});
  EXPECT_FALSE(configuration.validated("org.example.Self.desktop"));
  EXPECT_TRUE(configuration.validated(std::nullopt));
  EXPECT_FALSE(configurationWith({app(std::string(kOwnBundleIdentifier))}).validated());
  EXPECT_TRUE(configurationWith({app(std::string(kOwnBundleIdentifier))}).validated(std::nullopt));
}

TEST(ProtectionConfigurationTest, ErrorTexts) {
  EXPECT_EQ(StoreError::unsupportedVersion().description,
            "These protection settings need a newer version of Quellmar.");
  EXPECT_EQ(StoreError::invalidConfiguration().description,
            "The saved protection settings could not be read safely.");
}

TEST(ProtectionConfigurationTest, LocationUrls) {
  // The explicit length 10 keeps the NUL byte inside the string, where a plain literal would stop.
  const std::pair<std::string, bool> rows[] = {
      {"file:///System/Applications/Notes.app/", true},
      {"file:///opt/My%20Apps/editor.desktop", true},
      {"file:///opt/caf%C3%A9.desktop", true},
      {"https://example.org/a?b=c#d", true},
      {"x-scheme+1.2:opaque", true},
      {"file:", true},
      {"", false},
      {"/usr/share/applications/a.desktop", false},
      {":nothing", false},
      {"1file:///a", false},
      {"fi le:///a", false},
      {"file:///opt/My Apps/a.desktop", false},
      {"file:///opt/a\n.desktop", false},
      {"file:///opt/a\t", false},
      {std::string("file:///a\0b", 10), false},
      {"file:///opt/caf\xc3\xa9.desktop", false},
      {"file:///a%2", false},
      {"file:///a%zz", false},
      {"file:///a\"b", false},
      {"file:///a<b>", false},
      {"file:///a\\b", false},
  };
  for (const auto& [text, valid] : rows) {
    SCOPED_TRACE(text);
    EXPECT_EQ(isValidLocationUrl(text), valid);
  }
}

}  // namespace
}  // namespace quellmar
