// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "settings/ProtectionConfiguration.h"
#include "settings/StoreError.h"
#include "util/Expected.h"

namespace quellmar {

// The coordinator's seam to the settings file.
class ProtectionStoring {
 public:
  virtual ~ProtectionStoring() = default;
  virtual Expected<void, StoreError> save(const ProtectionConfiguration& configuration) = 0;
};

}  // namespace quellmar
