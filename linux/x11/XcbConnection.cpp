// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11/XcbConnection.h"

#include <xcb/res.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <string_view>

namespace quellmar {

namespace {

// Interns one atom with a round trip that blocks until the reply arrives. The zero flag asks the
// server to create the atom if it does not exist yet. When no reply comes, for example on a broken
// connection, it answers XCB_ATOM_NONE, and the XcbReply frees whatever reply there was.
xcb_atom_t internAtom(xcb_connection_t* connection, std::string_view name) {
  auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.data());
  XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

}  // namespace

// An empty name passes nullptr to xcb_connect, which then uses $DISPLAY and reports the default
// screen in screenNumber. A connection that comes back with an error still has to be disconnected
// before it is dropped.
std::unique_ptr<XcbConnection> XcbConnection::open(const std::string& displayName) {
  int screenNumber = 0;
  xcb_connection_t* connection =
      xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
  if (!connection) {
    return nullptr;
  }
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return nullptr;
  }
  std::unique_ptr<XcbConnection> result(new XcbConnection(connection));
  // On failure, dropping `result` runs the destructor, which wipes the EWMH state only if it was
  // set up and then disconnects.
  if (!result->initialize(screenNumber)) {
    return nullptr;
  }
  return result;
}

XcbConnection::XcbConnection(xcb_connection_t* connection) : connection_(connection) {}

// Steps the roots iterator to the chosen screen. With screenNumber 1 it steps once. If the server
// offers fewer screens, `rem` reaches 0 and the connection is refused.
bool XcbConnection::initialize(int screenNumber) {
  auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
    xcb_screen_next(&screens);
  }
  if (screens.rem <= 0) {
    return false;
  }
  root_ = screens.data->root;

  // ewmhReady_ is set only after both halves succeed, so the destructor never wipes EWMH state
  // that was never filled in.
  xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(connection_, &ewmh_);
  if (!cookies || !xcb_ewmh_init_atoms_replies(&ewmh_, cookies, nullptr)) {
    return false;
  }
  ewmhReady_ = true;
  // A failure here leaves the atom as XCB_ATOM_NONE but does not make the open fail.
  atoms_.wmState = internAtom(connection_, "WM_STATE");
  atoms_.wmChangeState = internAtom(connection_, "WM_CHANGE_STATE");
  atoms_.gtkApplicationId = internAtom(connection_, "_GTK_APPLICATION_ID");
  atoms_.kdeDesktopFile = internAtom(connection_, "_KDE_NET_WM_DESKTOP_FILE");

  // Client process identifiers need X-Resource 1.2.
  auto version = xcb_res_query_version(connection_, 1, 2);
  XcbReply<xcb_res_query_version_reply_t> versionReply(
      xcb_res_query_version_reply(connection_, version, nullptr));
  // Server 1.2 or 2.0 counts as support, and server 1.1 does not. A missing reply also counts as
  // no support.
  hasClientIds_ =
      versionReply && (versionReply->server_major > 1 ||
                       (versionReply->server_major == 1 && versionReply->server_minor >= 2));

  // Property changes on the root announce the client list and the active window. Substructure
  // notification also brings the requests other clients send the window manager through the root
  // (a taskbar asking to activate a window), at the moment the window manager receives them.
  const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                        XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  // This request is unchecked, so hasError catches only a broken connection. An X error from it
  // arrives later as an event with response type 0, which dispatchPending drops.
  xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection_);
  if (hasError()) {
    return false;
  }

  // The notifier is a child of this object. Socket readability wakes dispatchPending, and
  // aboutToBlock also drains events that xcb queued while waiting for a reply. Without a
  // dispatcher, only the socket triggers it.
  notifier_ =
      new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read, this);
  QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] { dispatchPending(); });
  if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                     [this] { dispatchPending(); });
  }
  return true;
}

// The notifier goes first, while its descriptor is still open, and the EWMH state is wiped before
// the connection it belongs to is closed.
XcbConnection::~XcbConnection() {
  // Stop watching the socket before it is closed.
  delete notifier_;
  notifier_ = nullptr;
  if (ewmhReady_) {
    xcb_ewmh_connection_wipe(&ewmh_);
  }
  if (connection_) {
    xcb_disconnect(connection_);
  }
}

bool XcbConnection::hasError() const {
  return xcb_connection_has_error(connection_) != 0;
}

void XcbConnection::flush() {
  xcb_flush(connection_);
}

// The first flush sends requests queued since the last drain. The last flush sends requests that
// slots made while handling events.
void XcbConnection::dispatchPending() {
  xcb_flush(connection_);
  if (hasError()) {
    // A dead connection keeps its socket readable forever; stop listening to it.
    if (notifier_) {
      notifier_->setEnabled(false);
    }
    return;
  }
  // Each event is freed at the end of its loop pass, so slots must not keep the pointer. Masking
  // with 0x7f clears the send-event bit. A type of 0 is an X error and is skipped.
  while (XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(connection_)}) {
    event->response_type &= 0x7f;
    if (event->response_type == 0) {
      continue;
    }
    eventReceived.emit(event.get());
  }
  xcb_flush(connection_);
}

}  // namespace quellmar
