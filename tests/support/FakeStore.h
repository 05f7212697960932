// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

#include "settings/ProtectionStoring.h"

namespace quellmar::testing {

// Records every save; fails on request, as a full disk or a read-only folder would.
class FakeStore final : public ProtectionStoring {
 public:
  bool fails = false;
  std::vector<ProtectionConfiguration> saved;
  int attempts = 0;

  Expected<void, StoreError> save(const ProtectionConfiguration& configuration) override {
    ++attempts;
    if (fails) {
      return unexpected(StoreError{StoreError::Kind::fileSystem, "No space left on device"});
    }
    saved.push_back(configuration);
    return {};
  }
};

}  // namespace quellmar::testing
