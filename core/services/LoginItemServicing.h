// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "tasks/Task.h"
#include "util/Expected.h"

namespace quellmar {

enum class LoginItemStatus { enabled, disabled, needsApproval, unavailable };

// The seam to the desktop's launch-at-login facility (XDG autostart on Linux).
class LoginItemServicing {
 public:
  virtual ~LoginItemServicing() = default;
  virtual LoginItemStatus status() = 0;
  // Registers (true) or unregisters (false); the error text is the platform's own message.
  virtual Task<Expected<void, std::string>> setEnabled(bool enabled) = 0;
};

}  // namespace quellmar
