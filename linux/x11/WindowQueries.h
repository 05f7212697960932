// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "x11/XcbConnection.h"

namespace quellmar {

// ICCCM WM_STATE values.
enum class WmState : std::uint32_t { withdrawn = 0, normal = 1, iconic = 3 };

// What the window manager says about one client window, read afresh.
struct WindowState {
  bool exists = false;
  std::optional<WmState> wmState;
  bool isHiddenFlag = false;  // _NET_WM_STATE_HIDDEN
  bool isShaded = false;      // _NET_WM_STATE_SHADED
  bool skipsTaskbar = false;  // _NET_WM_STATE_SKIP_TASKBAR
  // A dock, splash or desktop window: window managers do not minimize these.
  bool isUnminimizable = false;

  // Minimized by someone: Iconic alone also covers windows on another workspace, and some window
  // managers iconify shaded windows.
  bool isMinimized() const { return wmState == WmState::iconic && isHiddenFlag && !isShaded; }
  // Out of view after an iconify: Iconic with the hidden flag. A window that is only shaded is
  // Iconic too on some window managers, but its title bar stays on screen.
  bool isIconified() const { return wmState == WmState::iconic && isHiddenFlag; }
  friend bool operator==(const WindowState&, const WindowState&) = default;
};

struct WmClass {
  std::string instance;
  std::string className;
};

// Managed client windows in the order they were mapped (_NET_CLIENT_LIST).
std::vector<xcb_window_t> readClientList(XcbConnection& connection);
// The same windows from bottom to top (_NET_CLIENT_LIST_STACKING).
std::vector<xcb_window_t> readClientStacking(XcbConnection& connection);
// _NET_ACTIVE_WINDOW; none when unset or zero.
std::optional<xcb_window_t> readActiveWindow(XcbConnection& connection);

// The managed client window that holds the X server's keyboard focus, or holds the window that
// does: one of `clients`, found by walking up from the focus. None when the focus is on no
// client (the root, nowhere, the window manager's own windows).
std::optional<xcb_window_t> readFocusedClient(XcbConnection& connection,
                                              const std::vector<xcb_window_t>& clients);

// Reads the states of many windows with one round trip for all of them.
std::vector<WindowState> readWindowStates(XcbConnection& connection,
                                          const std::vector<xcb_window_t>& windows);

// The process that created each window: the X server's own record of the client's PID
// (X-Resource LOCAL_CLIENT_PID); _NET_WM_PID, which the client sets itself, only when the server
// has none. Pipelined: one round trip for all windows (two when the fallback is needed).
std::vector<std::optional<std::int32_t>> readWindowProcessIds(
    XcbConnection& connection, const std::vector<xcb_window_t>& windows);

// A text property (UTF8_STRING or STRING), none when absent or empty.
std::optional<std::string> readTextProperty(XcbConnection& connection, xcb_window_t window,
                                            xcb_atom_t property);
std::optional<WmClass> readWmClass(XcbConnection& connection, xcb_window_t window);

// Whether an EWMH window manager runs: _NET_SUPPORTING_WM_CHECK on the root names a live window
// whose own property points to itself, and the manager announces the client list and the hidden
// state this shell relies on.
bool hasEwmhWindowManager(XcbConnection& connection);

// Asks the window manager to iconify `window`, as XIconifyWindow does (ICCCM WM_CHANGE_STATE).
void requestIconify(XcbConnection& connection, xcb_window_t window);
// Asks the window manager to unshade `window` (window managers refuse to iconify a shaded one).
void requestUnshade(XcbConnection& connection, xcb_window_t window);
// Windows the window manager does not manage, mapped now: direct children of the root with
// override-redirect set (menus, tooltips, popups).
std::vector<xcb_window_t> readMappedOverrideRedirectWindows(XcbConnection& connection);
// Whether `window` is override-redirect and mapped.
bool isMappedOverrideRedirect(XcbConnection& connection, xcb_window_t window);
// Asks the window manager to activate `window` as a pager would (source 2), which also
// de-iconifies it.
void requestActivate(XcbConnection& connection, xcb_window_t window);

}  // namespace quellmar
