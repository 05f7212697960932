// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <xcb/xproto.h>

#include <vector>

#include "services/shield/ShieldWindowSystem.h"

namespace quellmar {

// The shield's requests on X11, made on Qt's own connection so that they are ordered with Qt's
// requests for the same windows. When Qt is not on X11 it does nothing and answers nothing.
//
// The shield is a full-screen window, above other apps' windows only while it has the focus; a
// window of another app kept above (_NET_WM_STATE_ABOVE) would cover it as soon as it lost it
// (to the authentication agent's dialog, or on a second monitor). While the shield is up those
// windows are not kept above, and get the state back when it goes. Windows that ask for it
// while the shield is up are left alone: one of them may be the agent's dialog.
class X11ShieldWindowSystem final : public ShieldWindowSystem {
 public:
  void prepare(WId window, QColor background) override;
  void flushRequests() override;
  void activate(WId window) override;
  std::optional<WId> active() override;
  void shieldDown() override;

 private:
  bool up_ = false;
  std::vector<xcb_window_t> lowered_;
};

}  // namespace quellmar
