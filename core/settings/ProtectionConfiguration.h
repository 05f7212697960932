// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/AppRelockRule.h"
#include "settings/StoreError.h"
#include "util/Expected.h"

namespace quellmar {

// One protected app. Its identity is the bundle identifier.
struct ProtectedApp {
  std::string bundleIdentifier;
  std::string displayName;
  AppRelockRule rule = AppRelockRule::whenYouLeave;
  // Absolute URL string of the app's desktop entry when the user chose it from another folder
  // (for example "file:///opt/tools/editor.desktop"); none for apps from the installed-app scan.
  std::optional<std::string> selectedLocation;

  friend bool operator==(const ProtectedApp&, const ProtectedApp&) = default;
};

// The persisted settings. Default construction is the default configuration.
struct ProtectionConfiguration {
  // The file allows any signed 64-bit number here; only 1 is supported, and the reader answers
  // unsupportedVersion itself for numbers that do not fit.
  int version = 1;
  bool isEnabled = false;
  AppRelockRule defaultRule = AppRelockRule::whenYouLeave;
  std::vector<ProtectedApp> apps;

  // The configuration unchanged, or unsupportedVersion / invalidConfiguration.
  Expected<ProtectionConfiguration, StoreError> validated(
      std::optional<std::string_view> ownBundleIdentifier) const;
  // Judged against Quellmar's own identifier, kOwnBundleIdentifier.
  Expected<ProtectionConfiguration, StoreError> validated() const;

  friend bool operator==(const ProtectionConfiguration&, const ProtectionConfiguration&) = default;
};

ProtectionConfiguration defaultConfiguration();

// Whether a "selectedLocation" string is an absolute URL: a scheme (a letter, then letters, digits,
// "+", "-" or "."), a colon, then only characters a URL may hold (unreserved, reserved, and "%"
// followed by two hex digits). Spaces, control characters and raw non-ASCII bytes are refused, so a
// location must be percent-encoded as "file:///opt/My%20Apps/editor.desktop".
bool isValidLocationUrl(std::string_view text);

// The settings file format: a strict reader (decoding errors, then validation) and a byte-exact
// writer. The writer is only meant for validated configurations.
Expected<ProtectionConfiguration, StoreError> decodeConfiguration(std::string_view json);
std::string encodeConfiguration(const ProtectionConfiguration& configuration);

}  // namespace quellmar
