// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11/ClientWindowWatcher.h"

#include <algorithm>
#include <unordered_set>

#include "x11/WindowQueries.h"

namespace quellmar {

namespace {

// A request the window manager never carried out must not explain a change long after it (a
// later minimize by the user, or a restore in the background).
constexpr auto kOwnRequestLifetime = std::chrono::seconds(5);

// How far apart the restore and the focus of one bringing-forward by the window manager may
// reach this watcher. Both come from one gesture and normally arrive together; the margin is for
// a loaded machine.
constexpr auto kWindowManagerGestureLifetime = std::chrono::seconds(2);

}  // namespace

ClientWindowWatcher::ClientWindowWatcher(XcbConnection& connection) : connection_(connection) {
  eventConnection_ = connection_.eventReceived.connect(
      [this](const xcb_generic_event_t* event) { handle(event); });
  clients_ = readClientList(connection_);
  addRecords(clients_);
  active_ = readActiveWindow(connection_);
}

std::optional<std::int32_t> ClientWindowWatcher::processOf(xcb_window_t window) const {
  if (auto found = records_.find(window); found != records_.end()) {
    return found->second.processIdentifier;
  }
  return std::nullopt;
}

std::vector<bool> ClientWindowWatcher::selectClientEvents(
    const std::vector<xcb_window_t>& windows) {
  std::vector<xcb_void_cookie_t> cookies;
  cookies.reserve(windows.size());
  for (xcb_window_t window : windows) {
    cookies.push_back(xcb_change_window_attributes_checked(connection_.raw(), window,
                                                           XCB_CW_EVENT_MASK, &kClientEventMask));
  }
  std::vector<bool> accepted;
  accepted.reserve(windows.size());
  std::vector<xcb_window_t> unknown;
  for (std::size_t i = 0; i < cookies.size(); ++i) {
    XcbReply<xcb_generic_error_t> error(xcb_request_check(connection_.raw(), cookies[i]));
    accepted.push_back(!error && !connection_.hasError());
    if (accepted.back() && !records_.contains(windows[i])) {
      unknown.push_back(windows[i]);
    }
  }
  // Record the state now: a window whose appearance has not reached the event loop yet would
  // otherwise be first read after a change, and that change would be lost.
  addRecords(unknown);
  return accepted;
}

void ClientWindowWatcher::noteOwnIconify(xcb_window_t window) {
  // The caller may know the window before the client-list change reached this watcher.
  if (!records_.contains(window)) {
    addRecords({window});
  }
  // The newer request is the one the next change answers.
  records_[window].ownIconify = Clock::now();
  records_[window].ownRestore.reset();
}

void ClientWindowWatcher::noteOwnRestore(xcb_window_t window) {
  if (!records_.contains(window)) {
    addRecords({window});
  }
  records_[window].ownRestore = Clock::now();
  records_[window].ownIconify.reset();
}

void ClientWindowWatcher::addRecords(const std::vector<xcb_window_t>& windows) {
  if (windows.empty()) {
    return;
  }
  // Select first, then read: a change after the read is then sure to arrive as an event.
  for (xcb_window_t window : windows) {
    xcb_change_window_attributes(connection_.raw(), window, XCB_CW_EVENT_MASK, &kClientEventMask);
  }
  auto pids = readWindowProcessIds(connection_, windows);
  auto states = readWindowStates(connection_, windows);
  for (std::size_t i = 0; i < windows.size(); ++i) {
    // A window already known keeps its state (its pending events will update it) and marks.
    auto [record, isNew] = records_.try_emplace(windows[i]);
    if (isNew) {
      record->second.isMinimized = states[i].isMinimized();
    }
    record->second.processIdentifier = pids[i];
  }
}

void ClientWindowWatcher::handle(const xcb_generic_event_t* event) {
  switch (event->response_type) {
    case XCB_PROPERTY_NOTIFY: {
      auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
      auto& ewmh = connection_.ewmh();
      if (notify->window == connection_.root()) {
        if (notify->atom == ewmh._NET_CLIENT_LIST) {
          refreshClients();
        } else if (notify->atom == ewmh._NET_ACTIVE_WINDOW) {
          refreshActive();
        } else if (notify->atom == ewmh._NET_SUPPORTING_WM_CHECK) {
          windowManagerChanged.emit();
        }
      } else if (notify->atom == connection_.atoms().wmState ||
                 notify->atom == ewmh._NET_WM_STATE) {
        // The event itself tells of a withdrawal: by the time the state is read the window may
        // be managed again.
        if (notify->atom == connection_.atoms().wmState && notify->state == XCB_PROPERTY_DELETE) {
          noteWithdrawn(notify->window);
        }
        refreshState(notify->window);
      }
      break;
    }
    case XCB_CLIENT_MESSAGE:
      noteActivationRequest(*reinterpret_cast<const xcb_client_message_event_t*>(event));
      break;
    case XCB_FOCUS_IN:
      noteFocusIn(*reinterpret_cast<const xcb_focus_in_event_t*>(event));
      break;
    case XCB_DESTROY_NOTIFY: {
      auto* notify = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
      records_.erase(notify->window);
      break;
    }
    default:
      break;
  }
}

void ClientWindowWatcher::refreshClients() {
  auto current = readClientList(connection_);
  std::unordered_set<xcb_window_t> before(clients_.begin(), clients_.end());
  std::unordered_set<xcb_window_t> after(current.begin(), current.end());
  std::vector<xcb_window_t> added;
  std::vector<xcb_window_t> removed;
  for (xcb_window_t window : current) {
    if (!before.contains(window)) {
      added.push_back(window);
    } else if (auto found = records_.find(window);
               found != records_.end() && found->second.withdrawn) {
      // Withdrawn and mapped again before this read: the list looks the same, but the window is
      // a new appearance, in whatever state the window manager gave it.
      records_.erase(found);
      added.push_back(window);
    }
  }
  for (xcb_window_t window : clients_) {
    if (!after.contains(window)) {
      removed.push_back(window);
      records_.erase(window);
    }
  }
  clients_ = std::move(current);
  addRecords(added);
  if (!added.empty() || !removed.empty()) {
    clientsChanged.emit(added, removed);
  }
}

void ClientWindowWatcher::noteActivationRequest(const xcb_client_message_event_t& message) {
  if (message.type != connection_.ewmh()._NET_ACTIVE_WINDOW || message.format != 32) {
    return;
  }
  if (auto found = records_.find(message.window); found != records_.end()) {
    found->second.activationRequest = Clock::now();
  }
}

void ClientWindowWatcher::noteFocusIn(const xcb_focus_in_event_t& focus) {
  // Focus that only follows the pointer, or comes back as a grab ends, is no bringing-forward.
  // One another client makes up and sends is taken as it comes: it can bring about no more than
  // a request to activate the window would, the shield and the prompt.
  if (focus.mode != XCB_NOTIFY_MODE_NORMAL && focus.mode != XCB_NOTIFY_MODE_WHILE_GRABBED) {
    return;
  }
  if (focus.detail == XCB_NOTIFY_DETAIL_POINTER || focus.detail == XCB_NOTIFY_DETAIL_POINTER_ROOT ||
      focus.detail == XCB_NOTIFY_DETAIL_NONE) {
    return;
  }
  noteBroughtForward(focus.event);
}

void ClientWindowWatcher::noteBroughtForward(xcb_window_t window) {
  auto found = records_.find(window);
  if (found == records_.end()) {
    return;
  }
  Record& record = found->second;
  const auto now = Clock::now();
  // Checked before the minimized state: Quellmar may have iconified the window again already.
  if (record.unexplainedRestore &&
      now - *record.unexplainedRestore <= kWindowManagerGestureLifetime) {
    record.unexplainedRestore.reset();
    restoreBroughtForward.emit(
        MinimizeChange{window, record.processIdentifier, false, false, true});
    return;
  }
  if (record.isMinimized) {
    record.frontWhileMinimized = now;
  }
}

void ClientWindowWatcher::refreshActive() {
  auto active = readActiveWindow(connection_);
  if (active == active_) {
    return;
  }
  active_ = active;
  if (active) {
    noteBroughtForward(*active);
  }
  // A request carried out without a restore explains no later one.
  if (active) {
    if (auto found = records_.find(*active);
        found != records_.end() && !found->second.isMinimized) {
      found->second.activationRequest.reset();
    }
  }
  activeWindowChanged.emit(active_);
}

void ClientWindowWatcher::noteWithdrawn(xcb_window_t window) {
  if (auto found = records_.find(window); found != records_.end()) {
    found->second.withdrawn = true;
  }
}

void ClientWindowWatcher::refreshState(xcb_window_t window) {
  auto found = records_.find(window);
  if (found == records_.end()) {
    return;
  }
  const auto state = readWindowStates(connection_, {window}).front();
  if (!state.exists) {
    return;
  }
  // The lookup above may have run a round trip; find the record again in case it went away.
  found = records_.find(window);
  if (found == records_.end()) {
    return;
  }
  Record& record = found->second;
  if (state.wmState == WmState::withdrawn) {
    record.withdrawn = true;
  }
  const bool minimized = state.isMinimized();
  if (minimized == record.isMinimized) {
    return;
  }
  record.isMinimized = minimized;
  const auto now = Clock::now();
  auto& mark = minimized ? record.ownIconify : record.ownRestore;
  const bool own = mark && now - *mark <= kOwnRequestLifetime;
  mark.reset();
  // A later change in the other direction is not explained by an older request.
  (minimized ? record.ownRestore : record.ownIconify).reset();
  bool toFront = false;
  if (!minimized) {
    const bool requested =
        record.activationRequest && now - *record.activationRequest <= kOwnRequestLifetime;
    const bool focused = record.frontWhileMinimized &&
                         now - *record.frontWhileMinimized <= kWindowManagerGestureLifetime;
    toFront = !own && (requested || focused);
    record.activationRequest.reset();
    record.frontWhileMinimized.reset();
    // Nobody was seen asking: the window manager may still focus it in a moment.
    if (own || toFront) {
      record.unexplainedRestore.reset();
    } else {
      record.unexplainedRestore = now;
    }
  } else {
    record.frontWhileMinimized.reset();
  }
  minimizeChanged.emit(MinimizeChange{window, record.processIdentifier, minimized, own, toFront});
}

}  // namespace quellmar
