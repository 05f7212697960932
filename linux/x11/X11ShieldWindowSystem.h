// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <xcb/xproto.h>

#include <QAbstractNativeEventFilter>
#include <optional>
#include <vector>

#include "services/shield/ShieldWindowSystem.h"

namespace quellmar {

// The shield's requests on X11, made on Qt's own connection so that they are ordered with Qt's
// requests for the same windows. When Qt is not on X11 it does nothing and answers nothing.
//
// A full-screen window is above docks and panels only while it has the focus (EWMH stacking:
// desktop, below, normal, dock, above, focused full-screen). The shield loses the focus to the
// authentication agent's dialog, an ordinary window of another client, and would then sink
// below every panel and dock (a taskbar would show window titles over it). So the shield is also
// kept above, which puts it over docks whatever has the focus; and a window that gets the focus
// while the shield is up, another client's ordinary window such as the agent's dialog, is kept
// above too, so that it comes up over the shield as it would over any full-screen window. Those
// windows lose that state when the shield goes (not sooner: a state taken away as the focus
// moves on could not be told, when the focus comes back, from one the window asked for itself).
//
// A window of another app kept above (_NET_WM_STATE_ABOVE) before the shield came would cover it
// as soon as it lost the focus. While the shield is up those windows are not kept above, and get
// the state back when it goes. Windows that ask for it while the shield is up are left alone:
// one of them may be the agent's dialog.
class X11ShieldWindowSystem final : public ShieldWindowSystem, private QAbstractNativeEventFilter {
 public:
  X11ShieldWindowSystem();
  ~X11ShieldWindowSystem() override;
  X11ShieldWindowSystem(const X11ShieldWindowSystem&) = delete;
  X11ShieldWindowSystem& operator=(const X11ShieldWindowSystem&) = delete;

  void prepare(WId window, QColor background) override;
  void flushRequests() override;
  void activate(WId window) override;
  std::optional<WId> active() override;
  void shieldDown() override;

 private:
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
  // The active window changed: the one with the focus is kept above the shield.
  void followFocus();

  bool up_ = false;
  std::vector<xcb_window_t> shields_;
  std::vector<xcb_window_t> lowered_;
  // The windows Quellmar keeps above the shield because they got the focus while it was up.
  std::vector<xcb_window_t> raised_;
};

}  // namespace quellmar
