// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>

#include "tasks/Task.h"

namespace quellmar {

// The opaque cover over every screen while a locked app waits for authentication.
class ShieldPresenting {
 public:
  virtual ~ShieldPresenting() = default;
  // Shows the shield on every screen; `authenticate` and `returnToDesktop` are the two buttons.
  virtual void present(const std::string& appName, std::function<void()> authenticate,
                       std::function<void()> returnToDesktop) = 0;
  virtual void update(const std::string& message, bool isAuthenticating) = 0;
  // True when Quellmar is active with a shield window focused, so a prompt opens over it.
  virtual Task<bool> bringForward() = 0;
  virtual void dismiss() = 0;
};

}  // namespace quellmar
