// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11/X11ShieldWindowSystem.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

namespace quellmar {
namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;
constexpr std::uint32_t kSourcePager = 2;

struct X11 {
  xcb_connection_t* connection = nullptr;
  xcb_window_t root = XCB_NONE;
  xcb_atom_t netWmState = XCB_NONE;
  xcb_atom_t skipTaskbar = XCB_NONE;
  xcb_atom_t skipPager = XCB_NONE;
  xcb_atom_t netWmDesktop = XCB_NONE;
  xcb_atom_t netActiveWindow = XCB_NONE;
  xcb_atom_t above = XCB_NONE;
  xcb_atom_t clientList = XCB_NONE;
  xcb_atom_t netWmPid = XCB_NONE;
  xcb_atom_t windowType = XCB_NONE;
  xcb_atom_t typeDock = XCB_NONE;
  xcb_atom_t typeDesktop = XCB_NONE;
};

xcb_atom_t intern(xcb_connection_t* connection, std::string_view name) {
  Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection,
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()),
      nullptr));
  return reply ? reply->atom : XCB_NONE;
}

// Qt's connection, with the atoms interned once for it. Nothing when Qt is not on X11.
const X11* x11() {
  auto* native = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = native ? native->connection() : nullptr;
  if (!connection) {
    return nullptr;
  }
  static X11 cached;
  if (cached.connection != connection) {
    X11 fresh;
    fresh.connection = connection;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (screens.rem == 0) {
      return nullptr;
    }
    fresh.root = screens.data->root;
    fresh.netWmState = intern(connection, "_NET_WM_STATE");
    fresh.skipTaskbar = intern(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    fresh.skipPager = intern(connection, "_NET_WM_STATE_SKIP_PAGER");
    fresh.netWmDesktop = intern(connection, "_NET_WM_DESKTOP");
    fresh.netActiveWindow = intern(connection, "_NET_ACTIVE_WINDOW");
    fresh.above = intern(connection, "_NET_WM_STATE_ABOVE");
    fresh.clientList = intern(connection, "_NET_CLIENT_LIST");
    fresh.netWmPid = intern(connection, "_NET_WM_PID");
    fresh.windowType = intern(connection, "_NET_WM_WINDOW_TYPE");
    fresh.typeDock = intern(connection, "_NET_WM_WINDOW_TYPE_DOCK");
    fresh.typeDesktop = intern(connection, "_NET_WM_WINDOW_TYPE_DESKTOP");
    cached = fresh;
  }
  return &cached;
}

// The pixel value of `colour` in the window's visual (TrueColor: each channel scaled into its
// mask; bits outside the masks, such as alpha in a 32-bit visual, all set so it is opaque).
std::optional<std::uint32_t> pixelFor(const X11& x, xcb_window_t window, QColor colour) {
  Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
      x.connection, xcb_get_window_attributes(x.connection, window), nullptr));
  if (!attributes) {
    return std::nullopt;
  }
  for (auto screens = xcb_setup_roots_iterator(xcb_get_setup(x.connection)); screens.rem;
       xcb_screen_next(&screens)) {
    for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem;
         xcb_depth_next(&depths)) {
      for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
           xcb_visualtype_next(&visuals)) {
        const xcb_visualtype_t& visual = *visuals.data;
        if (visual.visual_id != attributes->visual) {
          continue;
        }
        if (visual._class != XCB_VISUAL_CLASS_TRUE_COLOR &&
            visual._class != XCB_VISUAL_CLASS_DIRECT_COLOR) {
          return std::nullopt;
        }
        const auto channel = [](int value, std::uint32_t mask) -> std::uint32_t {
          if (mask == 0) {
            return 0;
          }
          const int shift = __builtin_ctz(mask);
          const std::uint32_t max = mask >> shift;
          return (static_cast<std::uint32_t>(value * max / 255) << shift) & mask;
        };
        const std::uint32_t colourMasks = visual.red_mask | visual.green_mask | visual.blue_mask;
        const int depth = depths.data->depth;
        const std::uint32_t all = depth >= 32 ? 0xFFFFFFFFu : ((1u << depth) - 1u);
        return channel(colour.red(), visual.red_mask) | channel(colour.green(), visual.green_mask) |
               channel(colour.blue(), visual.blue_mask) | (all & ~colourMasks);
      }
    }
  }
  return std::nullopt;
}

std::vector<std::uint32_t> cardinals(const X11& x, xcb_window_t window, xcb_atom_t property,
                                     xcb_atom_t type, std::uint32_t length) {
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      x.connection, xcb_get_property(x.connection, 0, window, property, type, 0, length), nullptr));
  if (!reply || reply->format != 32) {
    return {};
  }
  const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

// A _NET_WM_STATE request to the window manager about another client's window, as a pager.
void requestAbove(const X11& x, xcb_window_t window, bool above) {
  xcb_client_message_event_t event;
  std::memset(&event, 0, sizeof event);
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = x.netWmState;
  event.data.data32[0] = above ? 1 : 0;  // _NET_WM_STATE_ADD or _REMOVE
  event.data.data32[1] = x.above;
  event.data.data32[3] = kSourcePager;
  xcb_send_event(x.connection, 0, x.root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
}

// Other clients' managed windows kept above now. Quellmar's own (by _NET_WM_PID) stay as they
// are; a window without one is another client's.
std::vector<xcb_window_t> othersKeptAbove(const X11& x) {
  std::vector<xcb_window_t> found;
  const auto own = static_cast<std::uint32_t>(::getpid());
  for (const std::uint32_t window : cardinals(x, x.root, x.clientList, XCB_ATOM_WINDOW, 4096)) {
    const auto states = cardinals(x, window, x.netWmState, XCB_ATOM_ATOM, 64);
    if (std::find(states.begin(), states.end(), x.above) == states.end()) {
      continue;
    }
    const auto pid = cardinals(x, window, x.netWmPid, XCB_ATOM_CARDINAL, 1);
    if (!pid.empty() && pid.front() == own) {
      continue;
    }
    found.push_back(window);
  }
  return found;
}

bool contains(const std::vector<std::uint32_t>& values, std::uint32_t value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// The root's property changes reach Qt's connection (Qt selects them for its own use); made sure
// of here, keeping every event Qt selected, since the active window is read from them.
void selectRootPropertyChanges(const X11& x) {
  Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
      x.connection, xcb_get_window_attributes(x.connection, x.root), nullptr));
  if (attributes && !(attributes->your_event_mask & XCB_EVENT_MASK_PROPERTY_CHANGE)) {
    const std::uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(x.connection, x.root, XCB_CW_EVENT_MASK, &mask);
  }
}

}  // namespace

X11ShieldWindowSystem::X11ShieldWindowSystem() {
  if (auto* application = QCoreApplication::instance()) {
    application->installNativeEventFilter(this);
  }
}

X11ShieldWindowSystem::~X11ShieldWindowSystem() {
  if (auto* application = QCoreApplication::instance()) {
    application->removeNativeEventFilter(this);
  }
}

bool X11ShieldWindowSystem::nativeEventFilter(const QByteArray& eventType, void* message,
                                              qintptr*) {
  if (!up_ || eventType != "xcb_generic_event_t") {
    return false;
  }
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) {
    return false;
  }
  const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
  const X11* x = x11();
  if (x && change->window == x->root && change->atom == x->netActiveWindow) {
    followFocus();
  }
  return false;  // Qt reads it too
}

void X11ShieldWindowSystem::followFocus() {
  const X11* x = x11();
  if (!x || !up_) {
    return;
  }
  const std::optional<WId> focused = active();
  if (!focused) {
    return;
  }
  const auto window = static_cast<xcb_window_t>(*focused);
  // Not a shield panel, not a window of another app taken out of the above state for the shield,
  // not a dock or the desktop.
  if (contains(shields_, window) || contains(lowered_, window)) {
    return;
  }
  const auto types = cardinals(*x, window, x->windowType, XCB_ATOM_ATOM, 32);
  if (contains(types, x->typeDock) || contains(types, x->typeDesktop)) {
    return;
  }
  // One kept above already, by its own wish or by Quellmar's, is left as it is.
  const auto states = cardinals(*x, window, x->netWmState, XCB_ATOM_ATOM, 64);
  if (contains(states, x->above)) {
    return;
  }
  requestAbove(*x, window, true);
  if (!contains(raised_, window)) {
    raised_.push_back(window);
  }
  xcb_flush(x->connection);
}

void X11ShieldWindowSystem::prepare(WId window, QColor background) {
  const X11* x = x11();
  if (!x || window == 0) {
    return;
  }
  const auto xWindow = static_cast<xcb_window_t>(window);
  if (auto pixel = pixelFor(*x, xWindow, background)) {
    xcb_change_window_attributes(x->connection, xWindow, XCB_CW_BACK_PIXEL, &*pixel);
  }
  // Qt keeps the atoms it finds in _NET_WM_STATE when it adds its own (full screen) on show.
  // Kept above: over docks and panels even while another window has the focus.
  const std::array<xcb_atom_t, 3> states{x->skipTaskbar, x->skipPager, x->above};
  xcb_change_property(x->connection, XCB_PROP_MODE_REPLACE, xWindow, x->netWmState, XCB_ATOM_ATOM,
                      32, states.size(), states.data());
  xcb_change_property(x->connection, XCB_PROP_MODE_REPLACE, xWindow, x->netWmDesktop,
                      XCB_ATOM_CARDINAL, 32, 1, &kAllDesktops);
  shields_.push_back(xWindow);
  // The first panel of a shield: before it is mapped, nothing of another app stays above.
  if (!up_) {
    up_ = true;
    selectRootPropertyChanges(*x);
    lowered_ = othersKeptAbove(*x);
    for (const xcb_window_t other : lowered_) {
      requestAbove(*x, other, false);
    }
  }
  xcb_flush(x->connection);
}

void X11ShieldWindowSystem::shieldDown() {
  up_ = false;
  shields_.clear();
  const auto raised = std::exchange(raised_, {});
  const X11* x = x11();
  if (!x) {
    lowered_.clear();
    return;
  }
  // A window that is gone by now is no longer in the client list; the others are asked back.
  const auto clients = cardinals(*x, x->root, x->clientList, XCB_ATOM_WINDOW, 4096);
  // What Quellmar gave goes first, so that a window that was kept above before the shield came
  // still ends kept above.
  for (const xcb_window_t window : raised) {
    if (contains(clients, window)) {
      requestAbove(*x, window, false);
    }
  }
  for (const xcb_window_t other : std::exchange(lowered_, {})) {
    if (std::find(clients.begin(), clients.end(), other) != clients.end()) {
      requestAbove(*x, other, true);
    }
  }
  xcb_flush(x->connection);
}

void X11ShieldWindowSystem::flushRequests() {
  if (const X11* x = x11()) {
    xcb_flush(x->connection);
  }
}

void X11ShieldWindowSystem::activate(WId window) {
  const X11* x = x11();
  if (!x || window == 0) {
    return;
  }
  xcb_client_message_event_t event;
  std::memset(&event, 0, sizeof event);
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = static_cast<xcb_window_t>(window);
  event.type = x->netActiveWindow;
  event.data.data32[0] = kSourcePager;
  event.data.data32[1] = XCB_CURRENT_TIME;
  event.data.data32[2] = XCB_NONE;
  xcb_send_event(x->connection, 0, x->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(x->connection);
}

std::optional<WId> X11ShieldWindowSystem::active() {
  const X11* x = x11();
  if (!x) {
    return std::nullopt;
  }
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      x->connection,
      xcb_get_property(x->connection, 0, x->root, x->netActiveWindow, XCB_ATOM_WINDOW, 0, 1),
      nullptr));
  if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) {
    return std::nullopt;
  }
  const auto window = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
  if (window == XCB_NONE) {
    return std::nullopt;
  }
  return static_cast<WId>(window);
}

}  // namespace quellmar
