// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/StoreError.h"

namespace quellmar {

// decodeConfiguration returns this when the version number does not fit in an int.
StoreError StoreError::unsupportedVersion() {
  return {Kind::unsupportedVersion, "These protection settings need a newer version of Quellmar."};
}

// A fixed text, unlike decoding errors, which carry the parser's message.
StoreError StoreError::invalidConfiguration() {
  return {Kind::invalidConfiguration, "The saved protection settings could not be read safely."};
}

}  // namespace quellmar
