// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/SupportedApplication.h"

#include "model/BlankText.h"

namespace quellmar {

const std::unordered_set<std::string>& unsupportedBundleIdentifiers() {
  static const std::unordered_set<std::string> identifiers = {
      "com.apple.finder",          "com.apple.Terminal",    "com.apple.systempreferences",
      "com.apple.ActivityMonitor", "com.apple.loginwindow", "com.apple.SecurityAgent",
      "com.apple.dt.Xcode",        "com.openai.codex",
  };
  return identifiers;
}

bool isSupportedBundleIdentifier(std::string_view bundleIdentifier,
                                 std::optional<std::string_view> ownBundleIdentifier) {
  // Only the blank test trims; the others compare the identifier exactly as given.
  if (isBlank(bundleIdentifier)) {
    return false;
  }
  if (ownBundleIdentifier && *ownBundleIdentifier == bundleIdentifier) {
    return false;
  }
  if (unsupportedBundleIdentifiers().contains(std::string(bundleIdentifier))) {
    return false;
  }
  // Every plug-in of the authentication agent shows the very prompt that unlocks apps.
  return !bundleIdentifier.starts_with("com.apple.SecurityAgent.");
}

}  // namespace quellmar
