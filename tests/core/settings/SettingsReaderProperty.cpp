// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/SettingsReaderProperty.h"

#include "settings/ProtectionConfiguration.h"

namespace quellmar {

// Checks each property in turn and answers the first that fails; a rejection with a non-empty
// description is a correct answer, so only accepted bytes reach the round trip.
std::optional<std::string> settingsReaderViolation(std::string_view bytes) {
  (void)isValidLocationUrl(bytes);
  const auto decoded = decodeConfiguration(bytes);
  if (!decoded) {
    if (decoded.error().description.empty()) {
      return "rejected without a description";
    }
    return std::nullopt;
  }
  if (!decoded.value().validated()) {
    return "accepted an invalid configuration";
  }
  const std::string written = encodeConfiguration(decoded.value());
  const auto reread = decodeConfiguration(written);
  if (!reread) {
    return "could not read its own output: " + reread.error().description;
  }
  // Configurations are compared as values rather than as text, so the writer may normalise the
  // input; the next check then requires its second output to match the first byte for byte.
  if (!(reread.value() == decoded.value())) {
    return "a write and a read changed the configuration";
  }
  if (encodeConfiguration(reread.value()) != written) {
    return "the writer's output is not stable";
  }
  return std::nullopt;
}

}  // namespace quellmar
