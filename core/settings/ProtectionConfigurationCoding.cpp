// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file format: strict reading, byte-exact writing.
#include <cmath>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "settings/PrettyJsonWriter.h"
#include "settings/ProtectionConfiguration.h"

namespace quellmar {

namespace {

using Json = nlohmann::json;

// Thrown by the helpers below and caught in decodeConfiguration, which turns its message into a
// decoding StoreError.
struct DecodingFailure {
  std::string message;
};
// A well-formed 64-bit version number too large for the field: certainly not version 1.
struct UnsupportedVersion {};

StoreError decodingError(std::string message) {
  return StoreError{StoreError::Kind::decoding, std::move(message)};
}

// Returns a reference into the parsed tree, so it stays valid only while the root passed to
// decodeRoot is alive.
const Json& required(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end()) {
    throw DecodingFailure{std::string("The key \"") + key + "\" is missing."};
  }
  return *found;
}

std::string requiredString(const Json& object, const char* key) {
  const Json& value = required(object, key);
  if (!value.is_string()) {
    throw DecodingFailure{std::string("The value of \"") + key + "\" is not a string."};
  }
  return value.get<std::string>();
}

// A missing key, a value that is not a string and an unknown raw value each fail with their own
// message.
AppRelockRule requiredRule(const Json& object, const char* key) {
  const auto raw = requiredString(object, key);
  const auto rule = relockRuleFromRawValue(raw);
  if (!rule) {
    throw DecodingFailure{std::string("The value of \"") + key + "\" is not a relock rule."};
  }
  return *rule;
}

// An integer, also when written as a float with no fractional part, within signed 64 bits.
std::int64_t requiredInteger(const Json& object, const char* key) {
  const Json& value = required(object, key);
  const auto failure = [key] {
    return DecodingFailure{std::string("The value of \"") + key + "\" is not a 64-bit integer."};
  };
  // Checked before is_number_integer, which also answers true for unsigned values, so that 2^63
  // and above are refused instead of wrapping negative in get<std::int64_t>.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      throw failure();
    }
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) {
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    const double number = value.get<double>();
    // Example: 1.0 gives 1, 1.5 fails, and 2^63 fails because the upper bound is exclusive, while
    // -2^63 is accepted as the smallest int64.
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (!std::isfinite(number) || std::trunc(number) != number || number < -kLimit ||
        number >= kLimit) {
      throw failure();
    }
    return static_cast<std::int64_t>(number);
  }
  throw failure();
}

// Keys other than the four read here are ignored, and a missing or null selectedLocation both
// leave the field empty.
ProtectedApp decodeApp(const Json& object) {
  if (!object.is_object()) {
    throw DecodingFailure{"An entry of \"apps\" is not an object."};
  }
  ProtectedApp app;
  app.bundleIdentifier = requiredString(object, "bundleIdentifier");
  app.displayName = requiredString(object, "displayName");
  app.rule = requiredRule(object, "rule");
  const auto location = object.find("selectedLocation");
  if (location != object.end() && !location->is_null()) {
    if (!location->is_string()) {
      throw DecodingFailure{"The value of \"selectedLocation\" is not a string."};
    }
    auto text = location->get<std::string>();
    if (!isValidLocationUrl(text)) {
      throw DecodingFailure{"The value of \"selectedLocation\" is not a URL."};
    }
    app.selectedLocation = std::move(text);
  }
  return app;
}

// Keys are checked in the order apps, defaultRule, isEnabled, version, so the first failure in
// that order is the one reported. Example: a version of 2^40 throws UnsupportedVersion, while 2
// passes here and is left to validated().
ProtectionConfiguration decodeRoot(const Json& root) {
  if (!root.is_object()) {
    throw DecodingFailure{"The settings are not a JSON object."};
  }
  ProtectionConfiguration configuration;
  const Json& apps = required(root, "apps");
  if (!apps.is_array()) {
    throw DecodingFailure{"The value of \"apps\" is not an array."};
  }
  for (const Json& app : apps) {
    configuration.apps.push_back(decodeApp(app));
  }
  configuration.defaultRule = requiredRule(root, "defaultRule");
  const Json& isEnabled = required(root, "isEnabled");
  if (!isEnabled.is_boolean()) {
    throw DecodingFailure{"The value of \"isEnabled\" is not a boolean."};
  }
  configuration.isEnabled = isEnabled.get<bool>();
  const std::int64_t version = requiredInteger(root, "version");
  if (version < std::numeric_limits<int>::min() || version > std::numeric_limits<int>::max()) {
    throw UnsupportedVersion{};
  }
  configuration.version = static_cast<int>(version);
  return configuration;
}

}  // namespace

// Parser errors arrive as Json::exception. Validation runs only once decoding has fully succeeded.
Expected<ProtectionConfiguration, StoreError> decodeConfiguration(std::string_view text) {
  ProtectionConfiguration configuration;
  try {
    const Json root = Json::parse(text.begin(), text.end());
    configuration = decodeRoot(root);
  } catch (const UnsupportedVersion&) {
    return unexpected(StoreError::unsupportedVersion());
  } catch (const DecodingFailure& failure) {
    return unexpected(decodingError(failure.message));
  } catch (const Json::exception& error) {
    return unexpected(decodingError(error.what()));
  }
  return configuration.validated();
}

// nlohmann's default object type keeps keys sorted, which fixes the key order in the output;
// writePrettyJson decides the layout.
std::string encodeConfiguration(const ProtectionConfiguration& configuration) {
  Json apps = Json::array();
  for (const auto& app : configuration.apps) {
    Json object = {
        {"bundleIdentifier", app.bundleIdentifier},
        {"displayName", app.displayName},
        {"rule", std::string(rawValue(app.rule))},
    };
    // Leaving the key out rather than writing null gives the same result on reading, since
    // decodeApp treats both alike.
    if (app.selectedLocation) {
      object["selectedLocation"] = *app.selectedLocation;
    }
    apps.push_back(std::move(object));
  }
  const Json root = {
      {"apps", std::move(apps)},
      {"defaultRule", std::string(rawValue(configuration.defaultRule))},
      {"isEnabled", configuration.isEnabled},
      {"version", configuration.version},
  };
  return writePrettyJson(root);
}

}  // namespace quellmar
