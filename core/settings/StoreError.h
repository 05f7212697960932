// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace quellmar {

// What the store can fail with. The two validation cases carry fixed descriptions; file-system
// and decoding errors carry the underlying system's message as it came.
struct StoreError {
  enum class Kind {
    unsupportedVersion,    // "These protection settings need a newer version of Quellmar."
    invalidConfiguration,  // "The saved protection settings could not be read safely."
    fileSystem,
    decoding,
    encoding,
  };
  Kind kind = Kind::fileSystem;
  std::string description;

  static StoreError unsupportedVersion();
  static StoreError invalidConfiguration();

  friend bool operator==(const StoreError&, const StoreError&) = default;
};

}  // namespace quellmar
