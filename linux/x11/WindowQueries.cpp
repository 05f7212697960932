// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11/WindowQueries.h"

#include <xcb/res.h>
#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <cstring>

namespace quellmar {

namespace {

using PropertyReply = XcbReply<xcb_get_property_reply_t>;

// Waits for the reply to a property request that was sent earlier. An X error, such as the window
// being gone, gives a null reply, and the error is freed here. A property that is merely unset
// still gives a reply, with type XCB_ATOM_NONE and no value.
PropertyReply propertyReply(XcbConnection& connection, xcb_get_property_cookie_t cookie) {
  xcb_generic_error_t* error = nullptr;
  PropertyReply reply(xcb_get_property_reply(connection.raw(), cookie, &error));
  std::free(error);
  return reply;
}

// Only sends the request and does not wait, so callers can queue many requests before collecting
// any reply. Offset 0 and `longs` counts 32-bit units. If the property's type differs from `type`,
// the server replies with the real type and an empty value, which is why every reader checks
// `type` again.
xcb_get_property_cookie_t askProperty(XcbConnection& connection, xcb_window_t window,
                                      xcb_atom_t property, xcb_atom_t type, uint32_t longs) {
  return xcb_get_property(connection.raw(), 0, window, property, type, 0, longs);
}

// For format 32 the value length is in bytes, so dividing by 4 gives the item count: 12 bytes are
// 3 windows. A wrong format or type, or a null reply, gives an empty list rather than misread
// data.
std::vector<xcb_window_t> windowList(const PropertyReply& reply) {
  if (!reply || reply->format != 32 || reply->type != XCB_ATOM_WINDOW) {
    return {};
  }
  auto* data = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
  const int count = xcb_get_property_value_length(reply.get()) / 4;
  return std::vector<xcb_window_t>(data, data + count);
}

// Reads only the first 32-bit item. It needs at least 4 bytes of value, so an empty property of
// the right type still gives none.
std::optional<uint32_t> firstCardinal(const PropertyReply& reply, xcb_atom_t type) {
  if (!reply || reply->format != 32 || reply->type != type ||
      xcb_get_property_value_length(reply.get()) < 4) {
    return std::nullopt;
  }
  return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
}

// Enough for every list this shell reads; longer lists are cut, never misread.
constexpr uint32_t kMaxLongs = 1 << 16;

}  // namespace

std::vector<xcb_window_t> readClientList(XcbConnection& connection) {
  auto& ewmh = connection.ewmh();
  // A list longer than kMaxLongs windows is cut by the server, and only its first kMaxLongs
  // entries are returned.
  return windowList(
      propertyReply(connection, askProperty(connection, connection.root(), ewmh._NET_CLIENT_LIST,
                                            XCB_ATOM_WINDOW, kMaxLongs)));
}

std::vector<xcb_window_t> readClientStacking(XcbConnection& connection) {
  auto& ewmh = connection.ewmh();
  return windowList(propertyReply(
      connection, askProperty(connection, connection.root(), ewmh._NET_CLIENT_LIST_STACKING,
                              XCB_ATOM_WINDOW, kMaxLongs)));
}

std::optional<xcb_window_t> readActiveWindow(XcbConnection& connection) {
  auto& ewmh = connection.ewmh();
  auto reply = propertyReply(connection, askProperty(connection, connection.root(),
                                                     ewmh._NET_ACTIVE_WINDOW, XCB_ATOM_WINDOW, 1));
  auto window = firstCardinal(reply, XCB_ATOM_WINDOW);
  // A window of 0 is how the property says that nothing is active. It is reported as none, the
  // same as an absent property.
  if (!window || *window == XCB_WINDOW_NONE) {
    return std::nullopt;
  }
  return *window;
}

// The focus may sit on a child window inside a client. Walking up the parents finds the client: if
// c1 is in `clients` and the focus is on its child c2, one query_tree gives c1, which is returned.
// Reaching the root, PointerRoot or None stops the walk with none.
std::optional<xcb_window_t> readFocusedClient(XcbConnection& connection,
                                              const std::vector<xcb_window_t>& clients) {
  XcbReply<xcb_get_input_focus_reply_t> focus(
      xcb_get_input_focus_reply(connection.raw(), xcb_get_input_focus(connection.raw()), nullptr));
  if (!focus) {
    return std::nullopt;
  }
  // Clients nest only a few levels deep; the bound keeps a broken tree from looping.
  constexpr int kMaxDepth = 32;
  xcb_window_t window = focus->focus;
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    if (window == XCB_WINDOW_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT ||
        window == connection.root()) {
      return std::nullopt;
    }
    if (std::find(clients.begin(), clients.end(), window) != clients.end()) {
      return window;
    }
    XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection.raw(), xcb_query_tree(connection.raw(), window), nullptr));
    // A window destroyed during the walk makes query_tree fail, and the result is then none.
    if (!tree) {
      return std::nullopt;
    }
    window = tree->parent;
  }
  // Reached only after kMaxDepth parents without finding a client or the root.
  return std::nullopt;
}

// All three requests for every window are sent before any reply is read, so the server is waited
// on only once. states[i] belongs to windows[i], because the cookies keep the input order.
std::vector<WindowState> readWindowStates(XcbConnection& connection,
                                          const std::vector<xcb_window_t>& windows) {
  auto& ewmh = connection.ewmh();
  const xcb_atom_t wmStateAtom = connection.atoms().wmState;
  struct Cookies {
    xcb_get_property_cookie_t wmState, netState, type;
  };
  std::vector<Cookies> cookies;
  cookies.reserve(windows.size());
  for (xcb_window_t window : windows) {
    // WM_STATE is asked with its own atom as type and 2 longs, the state and the icon window.
    // _NET_WM_STATE takes at most 64 atoms and the window type at most 16.
    cookies.push_back(
        {askProperty(connection, window, wmStateAtom, wmStateAtom, 2),
         askProperty(connection, window, ewmh._NET_WM_STATE, XCB_ATOM_ATOM, 64),
         askProperty(connection, window, ewmh._NET_WM_WINDOW_TYPE, XCB_ATOM_ATOM, 16)});
  }
  std::vector<WindowState> states;
  states.reserve(windows.size());
  for (auto& [wmCookie, netCookie, typeCookie] : cookies) {
    WindowState state;
    auto wmReply = propertyReply(connection, wmCookie);
    auto netReply = propertyReply(connection, netCookie);
    auto typeReply = propertyReply(connection, typeCookie);
    if (typeReply && typeReply->format == 32 && typeReply->type == XCB_ATOM_ATOM) {
      auto* types = static_cast<const xcb_atom_t*>(xcb_get_property_value(typeReply.get()));
      const int count = xcb_get_property_value_length(typeReply.get()) / 4;
      for (int i = 0; i < count; ++i) {
        state.isUnminimizable |= types[i] == ewmh._NET_WM_WINDOW_TYPE_DOCK ||
                                 types[i] == ewmh._NET_WM_WINDOW_TYPE_SPLASH ||
                                 types[i] == ewmh._NET_WM_WINDOW_TYPE_DESKTOP;
      }
    }
    // An unset property still gives a reply, so both replies are null only when the window itself
    // is gone. `exists` therefore means that the window is alive, not that it has these
    // properties.
    state.exists = wmReply != nullptr && netReply != nullptr;
    if (auto value = firstCardinal(wmReply, wmStateAtom)) {
      // Only 0, 1 and 3 are cast to WmState. Any other value, such as 2, leaves wmState empty
      // instead of producing an enum value with no name.
      if (*value == 0 || *value == 1 || *value == 3) {
        state.wmState = static_cast<WmState>(*value);
      }
    }
    if (netReply && netReply->format == 32 && netReply->type == XCB_ATOM_ATOM) {
      auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(netReply.get()));
      const int count = xcb_get_property_value_length(netReply.get()) / 4;
      for (int i = 0; i < count; ++i) {
        state.isHiddenFlag |= atoms[i] == ewmh._NET_WM_STATE_HIDDEN;
        state.isShaded |= atoms[i] == ewmh._NET_WM_STATE_SHADED;
        state.skipsTaskbar |= atoms[i] == ewmh._NET_WM_STATE_SKIP_TASKBAR;
      }
    }
    states.push_back(state);
  }
  return states;
}

std::vector<std::optional<std::int32_t>> readWindowProcessIds(
    XcbConnection& connection, const std::vector<xcb_window_t>& windows) {
  // Every entry starts as none. Each stage fills only the entries it can, and the fallback stage
  // fills only those still empty.
  std::vector<std::optional<std::int32_t>> pids(windows.size());
  if (connection.hasClientIds()) {
    std::vector<xcb_res_query_client_ids_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (xcb_window_t window : windows) {
      // A single spec per request asks for the PID of the client that owns `window`. Reply i
      // therefore matches windows[i].
      xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
      cookies.push_back(xcb_res_query_client_ids(connection.raw(), 1, &spec));
    }
    for (std::size_t i = 0; i < cookies.size(); ++i) {
      xcb_generic_error_t* error = nullptr;
      XcbReply<xcb_res_query_client_ids_reply_t> reply(
          xcb_res_query_client_ids_reply(connection.raw(), cookies[i], &error));
      std::free(error);
      if (!reply) {
        continue;
      }
      for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem > 0;
           xcb_res_client_id_value_next(&it)) {
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0 &&
            xcb_res_client_id_value_value_length(it.data) >= 1) {
          const uint32_t pid = *xcb_res_client_id_value_value(it.data);
          // The value is kept only if it fits a positive int32. 0 and values above INT32_MAX, such
          // as 0x80000000, leave the entry none.
          if (pid > 0 && pid <= INT32_MAX) {
            pids[i] = static_cast<std::int32_t>(pid);
          }
        }
      }
    }
  }
  // Remote clients, or a server without X-Resource: the client's own claim is all there is.
  std::vector<std::pair<std::size_t, xcb_get_property_cookie_t>> fallbacks;
  // The second batch of requests goes only to windows that have no PID from X-Resource. When every
  // window already has one, this batch sends no requests at all.
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (!pids[i]) {
      fallbacks.emplace_back(i, askProperty(connection, windows[i], connection.ewmh()._NET_WM_PID,
                                            XCB_ATOM_CARDINAL, 1));
    }
  }
  for (auto& [index, cookie] : fallbacks) {
    auto value = firstCardinal(propertyReply(connection, cookie), XCB_ATOM_CARDINAL);
    if (value && *value > 0 && *value <= INT32_MAX) {
      pids[index] = static_cast<std::int32_t>(*value);
    }
  }
  return pids;
}

// The type is asked as ANY so that the reply names the real type. Only 8-bit UTF8_STRING or STRING
// is accepted. The value is limited to 1024 longs, that is 4096 bytes, and longer text is cut.
std::optional<std::string> readTextProperty(XcbConnection& connection, xcb_window_t window,
                                            xcb_atom_t property) {
  if (property == XCB_ATOM_NONE) {
    return std::nullopt;
  }
  auto reply = propertyReply(
      connection, askProperty(connection, window, property, XCB_GET_PROPERTY_TYPE_ANY, 1024));
  if (!reply || reply->format != 8 ||
      (reply->type != connection.ewmh().UTF8_STRING && reply->type != XCB_ATOM_STRING)) {
    return std::nullopt;
  }
  const char* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
  std::string text(data, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
  // Some clients include the terminating zero.
  text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
  if (text.empty()) {
    return std::nullopt;
  }
  return text;
}

std::optional<WmClass> readWmClass(XcbConnection& connection, xcb_window_t window) {
  xcb_icccm_get_wm_class_reply_t wmClass;
  if (!xcb_icccm_get_wm_class_reply(
          connection.raw(), xcb_icccm_get_wm_class(connection.raw(), window), &wmClass, nullptr)) {
    return std::nullopt;
  }
  // Both names are copied before the wipe releases the reply that they point into. A missing name
  // becomes an empty string.
  WmClass result{wmClass.instance_name ? wmClass.instance_name : "",
                 wmClass.class_name ? wmClass.class_name : ""};
  xcb_icccm_get_wm_class_reply_wipe(&wmClass);
  return result;
}

bool hasEwmhWindowManager(XcbConnection& connection) {
  auto& ewmh = connection.ewmh();
  auto rootCheck = firstCardinal(
      propertyReply(connection, askProperty(connection, connection.root(),
                                            ewmh._NET_SUPPORTING_WM_CHECK, XCB_ATOM_WINDOW, 1)),
      XCB_ATOM_WINDOW);
  if (!rootCheck || *rootCheck == XCB_WINDOW_NONE) {
    return false;
  }
  // A manager that died leaves the root property behind; its check window is then gone.
  auto selfCheck = firstCardinal(
      propertyReply(connection, askProperty(connection, *rootCheck, ewmh._NET_SUPPORTING_WM_CHECK,
                                            XCB_ATOM_WINDOW, 1)),
      XCB_ATOM_WINDOW);
  // If the check window is gone, its reply is null and selfCheck is none. That never equals the
  // engaged rootCheck, so a dead manager reads as absent.
  if (selfCheck != rootCheck) {
    return false;
  }
  auto supported = propertyReply(
      connection,
      askProperty(connection, connection.root(), ewmh._NET_SUPPORTED, XCB_ATOM_ATOM, kMaxLongs));
  if (!supported || supported->format != 32 || supported->type != XCB_ATOM_ATOM) {
    return false;
  }
  auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(supported.get()));
  const int count = xcb_get_property_value_length(supported.get()) / 4;
  const auto has = [&](xcb_atom_t atom) {
    return std::find(atoms, atoms + count, atom) != atoms + count;
  };
  // All four atoms must appear in _NET_SUPPORTED. A manager that lacks any one of them counts as
  // no EWMH manager for this shell.
  return has(ewmh._NET_CLIENT_LIST) && has(ewmh._NET_ACTIVE_WINDOW) && has(ewmh._NET_WM_STATE) &&
         has(ewmh._NET_WM_STATE_HIDDEN);
}

namespace {

// A request to the window manager about `window`, sent to the root as ICCCM and EWMH ask.
void sendToWindowManager(XcbConnection& connection, xcb_window_t window, xcb_atom_t type,
                         std::uint32_t first) {
  // Clearing the whole event zeroes data32[1..4], which EWMH messages use as the timestamp and
  // other arguments. Propagate is 0, and the substructure masks deliver the event to the client
  // selecting SubstructureRedirect on the root, which is the window manager. The request is only
  // queued on the connection and goes out when that is next flushed.
  xcb_client_message_event_t event;
  std::memset(&event, 0, sizeof(event));
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = type;
  event.data.data32[0] = first;
  xcb_send_event(connection.raw(), 0, connection.root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
}

}  // namespace

void requestIconify(XcbConnection& connection, xcb_window_t window) {
  // The ICCCM IconicState value is 3, the same as WmState::iconic.
  sendToWindowManager(connection, window, connection.atoms().wmChangeState,
                      XCB_ICCCM_WM_STATE_ICONIC);
}

void requestUnshade(XcbConnection& connection, xcb_window_t window) {
  xcb_client_message_event_t event;
  std::memset(&event, 0, sizeof(event));
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = connection.ewmh()._NET_WM_STATE;
  event.data.data32[0] = 0;  // remove
  // data32[2], the optional second property, stays 0 from the memset, so only the shaded state is
  // removed.
  event.data.data32[1] = connection.ewmh()._NET_WM_STATE_SHADED;
  event.data.data32[3] = 2;  // a pager or the user asked
  xcb_send_event(connection.raw(), 0, connection.root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
}

std::vector<xcb_window_t> readMappedOverrideRedirectWindows(XcbConnection& connection) {
  // Only direct children of the root are examined. Override-redirect windows nested deeper are not
  // found.
  XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(
      connection.raw(), xcb_query_tree(connection.raw(), connection.root()), nullptr));
  std::vector<xcb_window_t> found;
  if (!tree) {
    return found;
  }
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  std::vector<xcb_get_window_attributes_cookie_t> cookies;
  cookies.reserve(count);
  // All attribute requests are sent before any reply is read, so the whole scan waits on the
  // server once.
  for (int i = 0; i < count; ++i) {
    cookies.push_back(xcb_get_window_attributes(connection.raw(), children[i]));
  }
  for (int i = 0; i < count; ++i) {
    XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection.raw(), cookies[i], nullptr));
    // "Not unmapped" covers both viewable windows and windows that are mapped but have an unmapped
    // ancestor. A child destroyed after the tree query gives a null reply and is skipped.
    if (attributes && attributes->override_redirect &&
        attributes->map_state != XCB_MAP_STATE_UNMAPPED) {
      found.push_back(children[i]);
    }
  }
  return found;
}

bool isMappedOverrideRedirect(XcbConnection& connection, xcb_window_t window) {
  XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
      connection.raw(), xcb_get_window_attributes(connection.raw(), window), nullptr));
  // A window that no longer exists gives a null reply and so reads as false.
  return attributes && attributes->override_redirect &&
         attributes->map_state != XCB_MAP_STATE_UNMAPPED;
}

void requestActivate(XcbConnection& connection, xcb_window_t window) {
  // Source 2: a pager or the user asked, not the application. The timestamp stays
  // XCB_CURRENT_TIME and the requester's active window XCB_WINDOW_NONE (both zero).
  sendToWindowManager(connection, window, connection.ewmh()._NET_ACTIVE_WINDOW, 2);
}

}  // namespace quellmar
