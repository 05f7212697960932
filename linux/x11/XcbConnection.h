// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <QObject>
#include <cstdlib>
#include <memory>
#include <string>

#include "util/Signal.h"

class QSocketNotifier;

namespace quellmar {

// xcb hands out replies that the caller must free(); this owns one.
struct XcbFree {
  void operator()(void* p) const noexcept { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, XcbFree>;

// Atoms this shell needs beyond the EWMH set that xcb-ewmh interns.
struct XcbAtoms {
  xcb_atom_t wmState = XCB_ATOM_NONE;
  xcb_atom_t wmChangeState = XCB_ATOM_NONE;
  xcb_atom_t gtkApplicationId = XCB_ATOM_NONE;
  xcb_atom_t kdeDesktopFile = XCB_ATOM_NONE;
};

// The shell's own connection to the X server, separate from the toolkit's so that the event
// masks it selects on other clients' windows belong to it alone. Its events are read from Qt's
// event loop and handed to `eventReceived`; requests are flushed before the loop sleeps.
//
// Events can also arrive while a reply is awaited (xcb then queues them without the socket
// becoming readable again), so the queue is drained every time the event loop is about to block.
class XcbConnection : public QObject {
  Q_OBJECT

 public:
  // Opens a connection to `displayName` (empty: $DISPLAY). None when the server cannot be
  // reached or lacks what the shell relies on. Needs the QCoreApplication to exist already: the
  // queue is drained from its event dispatcher.
  static std::unique_ptr<XcbConnection> open(const std::string& displayName = {});
  ~XcbConnection() override;

  xcb_connection_t* raw() const { return connection_; }
  xcb_ewmh_connection_t& ewmh() { return ewmh_; }
  const XcbAtoms& atoms() const { return atoms_; }
  xcb_window_t root() const { return root_; }
  // Whether the server offers X-Resource 1.2 (client process identifiers).
  bool hasClientIds() const { return hasClientIds_; }
  // The connection has broken (the server went away); every query then answers nothing.
  bool hasError() const;

  void flush();
  // Hands every event that xcb holds or the socket has ready to `eventReceived`.
  void dispatchPending();

  // Slots run for every event, with the send-event bit cleared from response_type. X errors of
  // unchecked requests are dropped here: callers that care use checked requests.
  Signal<const xcb_generic_event_t*> eventReceived;

 private:
  explicit XcbConnection(xcb_connection_t* connection);
  bool initialize(int screenNumber);

  xcb_connection_t* connection_ = nullptr;
  xcb_ewmh_connection_t ewmh_{};
  bool ewmhReady_ = false;
  XcbAtoms atoms_;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  bool hasClientIds_ = false;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace quellmar
