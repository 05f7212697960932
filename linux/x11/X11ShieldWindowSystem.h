// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "services/shield/ShieldWindowSystem.h"

namespace quellmar {

// The shield's requests on X11, made on Qt's own connection so that they are ordered with Qt's
// requests for the same windows. When Qt is not on X11 it does nothing and answers nothing.
class X11ShieldWindowSystem final : public ShieldWindowSystem {
 public:
  void prepare(WId window, QColor background) override;
  void flushRequests() override;
  void activate(WId window) override;
  std::optional<WId> active() override;
};

}  // namespace quellmar
