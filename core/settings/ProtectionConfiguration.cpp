// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/ProtectionConfiguration.h"

#include <unicode/utf8.h>

#include <cstdint>
#include <unordered_set>

#include "model/BlankText.h"
#include "model/SupportedApplication.h"

namespace quellmar {

namespace {

// This is the decoding loop of isBlank, checking validity only. Sizes beyond 32 bits are refused
// because U8_NEXT takes 32-bit offsets.
bool isValidUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  if (static_cast<std::size_t>(length) != text.size()) {
    return false;
  }
  std::int32_t offset = 0;
  while (offset < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, offset, length, c);
    if (c < 0) {
      return false;
    }
  }
  return true;
}

bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isHexDigit(char c) {
  return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isUrlCharacter(char c) {
  if (isAsciiLetter(c) || isAsciiDigit(c)) {
    return true;
  }
  // These are the only punctuation bytes allowed outside escapes. '%' is handled by the caller,
  // and space and non-ASCII bytes are refused.
  static constexpr std::string_view kAllowed = "-._~:/?#[]@!$&'()*+,;=";
  return kAllowed.find(c) != std::string_view::npos;
}

// A saved file must load again: anything the reader would refuse is refused here too.
bool isStorable(const ProtectedApp& app) {
  if (!isValidUtf8(app.bundleIdentifier) || !isValidUtf8(app.displayName)) {
    return false;
  }
  return !app.selectedLocation || isValidLocationUrl(*app.selectedLocation);
}

}  // namespace

bool isValidLocationUrl(std::string_view text) {
  const auto colon = text.find(':');
  // The scheme runs up to the first colon and must start with a letter, so ":x" and "1a:x" fail.
  if (colon == std::string_view::npos || colon == 0 || !isAsciiLetter(text[0])) {
    return false;
  }
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = text[i];
    if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  // Nothing after the colon is required: "a:" is valid.
  for (std::size_t i = colon + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // A '%' needs two hex digits after it. "a:%2" fails because i + 2 equals the size, while
      // "a:%20" passes and skips both digits.
      if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) {
        return false;
      }
      i += 2;
    } else if (!isUrlCharacter(c)) {
      return false;
    }
  }
  return true;
}

ProtectionConfiguration defaultConfiguration() {
  return ProtectionConfiguration{};
}

Expected<ProtectionConfiguration, StoreError> ProtectionConfiguration::validated(
    std::optional<std::string_view> ownBundleIdentifier) const {
  // The version is checked before anything else, so a file of another version reports that rather
  // than any app problem.
  if (version != 1) {
    return unexpected(StoreError::unsupportedVersion());
  }
  // The views point into apps, which outlives the set. Duplicates are found by exact byte
  // comparison, so IDs differing only in case are distinct.
  std::unordered_set<std::string_view> seen;
  for (const auto& app : apps) {
    if (!seen.insert(app.bundleIdentifier).second) {
      return unexpected(StoreError::invalidConfiguration());
    }
  }
  // A separate pass, so a duplicate anywhere is reported before any per-app problem. The first
  // failing app ends the check.
  for (const auto& app : apps) {
    if (!isSupportedBundleIdentifier(app.bundleIdentifier, ownBundleIdentifier) ||
        isBlank(app.displayName) || !isStorable(app)) {
      return unexpected(StoreError::invalidConfiguration());
    }
  }
  // Success returns a copy of the unchanged configuration.
  return *this;
}

Expected<ProtectionConfiguration, StoreError> ProtectionConfiguration::validated() const {
  // Without an argument, Quellmar's own desktop-file ID is the one refused.
  return validated(kOwnBundleIdentifier);
}

}  // namespace quellmar
