// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "util/Signal.h"
#include "x11/XcbConnection.h"

namespace quellmar {

// Follows the window manager's managed client windows on the shell's connection: which exist,
// which is active, and when one is minimized or restored. It also remembers the iconify and
// restore requests Quellmar itself sent, because a state change carries no sender: a change that
// follows one of those requests is reported as Quellmar's own. Requests to activate a window that
// other clients send the window manager pass through the root, where this watcher sees them
// before the window manager acts, so a restore they cause is told from one in the background.
//
// A window manager also brings windows forward on its own, with no request anyone else sees: a
// shell's overview or dash, a script, a client mapping its iconified window again. It restores
// the window and gives it the focus in one go, but the two reach this watcher in either order,
// and the active window is named only after another round trip, by which time Quellmar may have
// iconified the window again and the window manager moved on. So the watcher keeps what it saw
// as it arrived: a focus or an activation while the window was minimized makes the restore that
// follows one to the front, and one that comes just after a restore nobody asked for is
// reported on its own, through `restoreBroughtForward`.
class ClientWindowWatcher {
 public:
  struct MinimizeChange {
    xcb_window_t window = XCB_WINDOW_NONE;
    std::optional<std::int32_t> processIdentifier;  // as recorded when the window appeared
    bool isMinimized = false;
    bool isOwnRequest = false;  // follows Quellmar's own iconify (or restore) request
    // A restore that follows another client's request to activate the window (a taskbar click,
    // a pager): the window manager restores such a window first and makes it active only after
    // a round trip of its own, so the window is on its way to the front.
    bool followsActivationRequest = false;
  };

  // The event mask the shell keeps on every client window.
  static constexpr std::uint32_t kClientEventMask = XCB_EVENT_MASK_PROPERTY_CHANGE |
                                                    XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                                    XCB_EVENT_MASK_FOCUS_CHANGE;

  explicit ClientWindowWatcher(XcbConnection& connection);
  ClientWindowWatcher(const ClientWindowWatcher&) = delete;
  ClientWindowWatcher& operator=(const ClientWindowWatcher&) = delete;

  const std::vector<xcb_window_t>& clients() const { return clients_; }
  std::optional<xcb_window_t> activeWindow() const { return active_; }
  std::optional<std::int32_t> processOf(xcb_window_t window) const;

  // Selects the client event mask on each window and answers, per window, whether the server
  // accepted it (a window that is gone does not).
  std::vector<bool> selectClientEvents(const std::vector<xcb_window_t>& windows);

  // Call just before sending the request, so that the state change it causes is recognised.
  void noteOwnIconify(xcb_window_t window);
  void noteOwnRestore(xcb_window_t window);

  // Windows added to and removed from the client list, in the manager's mapping order.
  Signal<std::vector<xcb_window_t>, std::vector<xcb_window_t>> clientsChanged;
  Signal<std::optional<xcb_window_t>> activeWindowChanged;
  Signal<MinimizeChange> minimizeChanged;
  // A restore already reported as not asked for turned out to be on its way to the front: the
  // window manager focused the window, or named it active, just after it. The change is the
  // restore's, with `followsActivationRequest` set.
  Signal<MinimizeChange> restoreBroughtForward;
  // The window manager started or went away.
  Signal<> windowManagerChanged;

 private:
  using Clock = std::chrono::steady_clock;
  struct Record {
    std::optional<std::int32_t> processIdentifier;
    bool isMinimized = false;
    std::optional<Clock::time_point> ownIconify;
    std::optional<Clock::time_point> ownRestore;
    std::optional<Clock::time_point> activationRequest;
    // The window manager focused the window or named it active while it was minimized.
    std::optional<Clock::time_point> frontWhileMinimized;
    // A restore reported as asked for by nobody.
    std::optional<Clock::time_point> unexplainedRestore;
    // The window manager let go of the window (it took WM_STATE away or set it to withdrawn)
    // since the client list was last read: still listed then, it was managed anew.
    bool withdrawn = false;
  };

  void handle(const xcb_generic_event_t* event);
  void refreshClients();
  void refreshActive();
  void refreshState(xcb_window_t window);
  void noteWithdrawn(xcb_window_t window);
  void noteActivationRequest(const xcb_client_message_event_t& message);
  void noteFocusIn(const xcb_focus_in_event_t& focus);
  void noteBroughtForward(xcb_window_t window);
  void addRecords(const std::vector<xcb_window_t>& windows);

  XcbConnection& connection_;
  std::vector<xcb_window_t> clients_;
  std::unordered_map<xcb_window_t, Record> records_;
  std::optional<xcb_window_t> active_;
  Connection eventConnection_;
};

}  // namespace quellmar
