// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "settings/ProtectionConfiguration.h"

namespace quellmar {
namespace {

using Kind = StoreError::Kind;

// Reference text in the encoder's exact layout: two-space indents, " : " between key and value,
// and keys in alphabetical order inside every object. Slashes are escaped with a backslash, and no
// newline follows the closing brace.
const std::string kExample = R"({
  "apps" : [
    {
      "bundleIdentifier" : "com.apple.Notes",
      "displayName" : "Notes",
      "rule" : "fifteenMinutesAfterUnlock",
      "selectedLocation" : "file:\/\/\/System\/Applications\/Notes.app\/"
    }
  ],
  "defaultRule" : "whenYouLeave",
  "isEnabled" : true,
  "version" : 1
})";

// The configuration kExample stands for: version and default rule at their defaults, protection
// on, and one app with a location.
ProtectionConfiguration exampleConfiguration() {
  ProtectionConfiguration configuration;
  configuration.isEnabled = true;
  configuration.apps.push_back({"com.apple.Notes", "Notes",
                                AppRelockRule::fifteenMinutesAfterUnlock,
                                "file:///System/Applications/Notes.app/"});
  return configuration;
}

// Encoding must match kExample byte for byte, so any change in layout or escaping shows up here.
TEST(SettingsFormatTest, WritesTheExampleByteForByte) {
  EXPECT_EQ(encodeConfiguration(exampleConfiguration()), kExample);
}

// Decoding kExample, whose location uses escaped slashes, gives back the same configuration.
TEST(SettingsFormatTest, ReadsTheExample) {
  const auto decoded = decodeConfiguration(kExample);
  ASSERT_TRUE(decoded) << decoded.error().description;
  EXPECT_EQ(decoded.value(), exampleConfiguration());
}

// An empty apps list is written as an opening bracket, a blank line and a closing bracket. An app
// without a location has no selectedLocation key rather than a null. Apps keep their list order, b
// before a, while keys inside each object stay sorted.
TEST(SettingsFormatTest, WritesEmptyListsAndMissingLocationsAsThePlatformDoes) {
  ProtectionConfiguration configuration;
  EXPECT_EQ(encodeConfiguration(configuration), R"({
  "apps" : [

  ],
  "defaultRule" : "whenYouLeave",
  "isEnabled" : false,
  "version" : 1
})");
  configuration.defaultRule = AppRelockRule::fiveMinutesAfterLeaving;
  configuration.apps = {{"b.desktop", "B", AppRelockRule::never, std::nullopt},
                        {"a.desktop", "A", AppRelockRule::fiveMinutesAfterLeaving, std::nullopt}};
  EXPECT_EQ(encodeConfiguration(configuration), R"({
  "apps" : [
    {
      "bundleIdentifier" : "b.desktop",
      "displayName" : "B",
      "rule" : "never"
    },
    {
      "bundleIdentifier" : "a.desktop",
      "displayName" : "A",
      "rule" : "fiveMinutesAfterLeaving"
    }
  ],
  "defaultRule" : "fiveMinutesAfterLeaving",
  "isEnabled" : false,
  "version" : 1
})");
}

TEST(SettingsFormatTest, EscapesStringsAsThePlatformEncoderDoes) {
  const std::pair<std::string, std::string> rows[] = {
      {"plain", R"("plain")"},
      {"a/b", R"("a\/b")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0\x01\x0b\x0e\x1f", 5), R"("\u0000\u0001\u000b\u000e\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"Caf\u00e9 \u65e5\u672c \U0001F512 \u2028", "\"Caf\u00e9 \u65e5\u672c \U0001F512 \u2028\""},
  };
  for (const auto& [name, json] : rows) {
    SCOPED_TRACE(json);
    ProtectionConfiguration configuration;
    configuration.apps.push_back({"org.example.App.desktop", name, AppRelockRule::never, {}});
    const auto text = encodeConfiguration(configuration);
    // The search includes the trailing comma and newline, which holds because displayName is
    // followed by the rule key in sorted order.
    EXPECT_NE(text.find("\"displayName\" : " + json + ",\n"), std::string::npos) << text;
    // And it reads back to the same text.
    const auto decoded = decodeConfiguration(text);
    ASSERT_TRUE(decoded) << decoded.error().description;
    EXPECT_EQ(decoded.value(), configuration);
  }
}

// The reader takes compact text, surrounding whitespace, any key order, unknown keys at both
// levels and a null selectedLocation meaning none.
TEST(SettingsFormatTest, ReaderIgnoresLayoutKeyOrderAndUnknownKeys) {
  const auto decoded = decodeConfiguration(
      R"( {"version":1,"isEnabled":false,"future":{"x":[1,2]},"defaultRule":"never",)"
      R"("apps":[{"rule":"fiveMinutesAfterLeaving","selectedLocation":null,"displayName":"N",)"
      R"("bundleIdentifier":"org.n.desktop","colour":"blue"},)"
      R"({"bundleIdentifier":"org.m.desktop","displayName":"M","rule":"never",)"
      R"("selectedLocation":"file:///opt/m.desktop"}]} )");
  ASSERT_TRUE(decoded) << decoded.error().description;
  ProtectionConfiguration expected;
  expected.defaultRule = AppRelockRule::never;
  expected.apps = {{"org.n.desktop", "N", AppRelockRule::fiveMinutesAfterLeaving, std::nullopt},
                   {"org.m.desktop", "M", AppRelockRule::never, "file:///opt/m.desktop"}};
  EXPECT_EQ(decoded.value(), expected);
  // Unknown keys are not written back.
  const auto rewritten = encodeConfiguration(decoded.value());
  EXPECT_EQ(rewritten.find("future"), std::string::npos);
  EXPECT_EQ(rewritten.find("colour"), std::string::npos);
}

// Wraps top-level members in braces; with the constants below, each row builds a file that differs
// from a valid one in a single place.
std::string withTopLevel(const std::string& members) {
  return "{" + members + "}";
}

const std::string kApps = R"("apps":[])";
const std::string kRule = R"("defaultRule":"whenYouLeave")";
const std::string kEnabled = R"("isEnabled":true)";
const std::string kVersion = R"("version":1)";

// A file with a single app made of the given members and valid values for every other top-level
// key.
std::string withApp(const std::string& appMembers) {
  return withTopLevel(R"("apps":[{)" + appMembers + "}]," + kRule + "," + kEnabled + "," +
                      kVersion);
}

const std::string kId = R"("bundleIdentifier":"org.a.desktop")";
const std::string kName = R"("displayName":"A")";
const std::string kAppRule = R"("rule":"never")";

// Accepted variants: slashes escaped and plain within one string, the version written as 1.0 and
// read as 1, and a UTF-8 byte-order mark before the text.
TEST(SettingsFormatTest, ReaderAcceptsTheseVariants) {
  struct Row {
    std::string name;
    std::string json;
    int version;
  };
  const Row rows[] = {
      {"escaped and plain slashes",
       withApp(kId + "," + kName + "," + kAppRule + R"(,"selectedLocation":"file:\/\/\/a/b")"), 1},
      {"version written as 1.0",
       withTopLevel(kApps + "," + kRule + "," + kEnabled + ",\"version\":1.0"), 1},
      {"byte-order mark",
       "\xef\xbb\xbf" + withTopLevel(kApps + "," + kRule + "," + kEnabled + "," + kVersion), 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto decoded = decodeConfiguration(row.json);
    ASSERT_TRUE(decoded) << decoded.error().description;
    EXPECT_EQ(decoded.value().version, row.version);
  }
}

// Every row must fail with its kind. Syntax errors, missing or mistyped fields, unknown or
// differently cased rule names, non-integral or out-of-range versions, bad locations and bad UTF-8
// give decoding. Any other whole-number version within 64 bits gives unsupportedVersion, and
// well-formed files that validation refuses give invalidConfiguration.
TEST(SettingsFormatTest, ReaderRejectsTheWholeFile) {
  struct Row {
    std::string name;
    std::string json;
    Kind kind;
  };
  // The three valid top-level members that follow apps.
  const std::string rest = kRule + "," + kEnabled + "," + kVersion;
  // A valid file whose version member is the given raw JSON text.
  const auto withVersion = [&](const std::string& version) {
    return withTopLevel(kApps + "," + kRule + "," + kEnabled + ",\"version\":" + version);
  };
  // At the boundary, 9223372036854775807 is unsupportedVersion but 9223372036854775808 is
  // decoding, because only the first fits a signed 64-bit integer. 4294967297 must not wrap to 1
  // and be accepted.
  const Row rows[] = {
      {"empty text", "", Kind::decoding},
      {"not JSON", "protection = on", Kind::decoding},
      {"truncated", kExample.substr(0, kExample.size() - 2), Kind::decoding},
      {"trailing garbage", withTopLevel(kApps + "," + rest) + "x", Kind::decoding},
      {"comment", "/* hi */" + withTopLevel(kApps + "," + rest), Kind::decoding},
      {"top level array", "[" + withTopLevel(kApps + "," + rest) + "]", Kind::decoding},
      {"top level null", "null", Kind::decoding},
      {"missing apps", withTopLevel(rest), Kind::decoding},
      {"missing defaultRule", withTopLevel(kApps + "," + kEnabled + "," + kVersion),
       Kind::decoding},
      {"missing isEnabled", withTopLevel(kApps + "," + kRule + "," + kVersion), Kind::decoding},
      {"missing version", withTopLevel(kApps + "," + kRule + "," + kEnabled), Kind::decoding},
      {"apps is an object", withTopLevel(R"("apps":{},)" + rest), Kind::decoding},
      {"apps is null", withTopLevel(R"("apps":null,)" + rest), Kind::decoding},
      {"app is a string", withTopLevel(R"("apps":["org.a.desktop"],)" + rest), Kind::decoding},
      {"isEnabled is a number", withTopLevel(kApps + "," + kRule + R"(,"isEnabled":1,)" + kVersion),
       Kind::decoding},
      {"isEnabled is a string",
       withTopLevel(kApps + "," + kRule + R"(,"isEnabled":"true",)" + kVersion), Kind::decoding},
      {"defaultRule unknown",
       withTopLevel(kApps + R"(,"defaultRule":"always",)" + kEnabled + "," + kVersion),
       Kind::decoding},
      {"defaultRule in other case",
       withTopLevel(kApps + R"(,"defaultRule":"WhenYouLeave",)" + kEnabled + "," + kVersion),
       Kind::decoding},
      {"defaultRule null",
       withTopLevel(kApps + R"(,"defaultRule":null,)" + kEnabled + "," + kVersion), Kind::decoding},
      {"version as string", withVersion("\"1\""), Kind::decoding},
      {"version 1.5", withVersion("1.5"), Kind::decoding},
      {"version 2^63", withVersion("9223372036854775808"), Kind::decoding},
      {"version far too large", withVersion("1e400"), Kind::decoding},
      {"version true", withVersion("true"), Kind::decoding},
      {"version 2", withVersion("2"), Kind::unsupportedVersion},
      {"version -1", withVersion("-1"), Kind::unsupportedVersion},
      {"version 2^31", withVersion("2147483648"), Kind::unsupportedVersion},
      {"version 2^32+1", withVersion("4294967297"), Kind::unsupportedVersion},
      {"version 2^63-1", withVersion("9223372036854775807"), Kind::unsupportedVersion},
      {"version -2^63", withVersion("-9223372036854775808"), Kind::unsupportedVersion},
      {"app without identifier", withApp(kName + "," + kAppRule), Kind::decoding},
      {"app without name", withApp(kId + "," + kAppRule), Kind::decoding},
      {"app without rule", withApp(kId + "," + kName), Kind::decoding},
      {"identifier is a number", withApp(R"("bundleIdentifier":7,)" + kName + "," + kAppRule),
       Kind::decoding},
      {"name is null", withApp(kId + R"(,"displayName":null,)" + kAppRule), Kind::decoding},
      {"rule unknown", withApp(kId + "," + kName + R"(,"rule":"sometimes")"), Kind::decoding},
      {"rule with a space", withApp(kId + "," + kName + R"(,"rule":"never ")"), Kind::decoding},
      {"location is a number",
       withApp(kId + "," + kName + "," + kAppRule + R"(,"selectedLocation":5)"), Kind::decoding},
      {"location is not a URL",
       withApp(kId + "," + kName + "," + kAppRule + R"(,"selectedLocation":"\/opt\/a.desktop")"),
       Kind::decoding},
      {"location with a space",
       withApp(kId + "," + kName + "," + kAppRule + R"(,"selectedLocation":"file:///a b")"),
       Kind::decoding},
      {"location empty", withApp(kId + "," + kName + "," + kAppRule + R"(,"selectedLocation":"")"),
       Kind::decoding},
      {"invalid UTF-8 in a name", withApp(kId + ",\"displayName\":\"A\xff\"," + kAppRule),
       Kind::decoding},
      {"lone surrogate escape", withApp(kId + R"(,"displayName":"\ud800",)" + kAppRule),
       Kind::decoding},
      {"duplicate identifier",
       withTopLevel(R"("apps":[{)" + kId + "," + kName + "," + kAppRule + "},{" + kId + "," +
                    kName + "," + kAppRule + "}]," + rest),
       Kind::invalidConfiguration},
      {"blank name", withApp(kId + R"(,"displayName":"  ",)" + kAppRule),
       Kind::invalidConfiguration},
      {"recovery tool",
       withApp(R"("bundleIdentifier":"com.apple.finder",)" + kName + "," + kAppRule),
       Kind::invalidConfiguration},
  };
  for (const auto& row : rows) {
    // Traces both the row name and its JSON, so a failure shows the exact input.
    SCOPED_TRACE(row.name + ": " + row.json);
    const auto decoded = decodeConfiguration(row.json);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().kind, row.kind) << decoded.error().description;
    // Every refusal also carries a non-empty description.
    EXPECT_FALSE(decoded.error().description.empty());
  }
}

}  // namespace
}  // namespace quellmar
