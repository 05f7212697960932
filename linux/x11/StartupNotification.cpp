// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11/StartupNotification.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace quellmar {
namespace {

struct ConnectionClose {
  void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using ConnectionPtr = std::unique_ptr<xcb_connection_t, ConnectionClose>;

xcb_atom_t internAtom(xcb_connection_t* connection, std::string_view name) {
  auto cookie =
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data());
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// A short-lived connection of its own, so that waiting for the time stamp never takes events
// meant for anyone else.
struct Display {
  ConnectionPtr connection;
  xcb_window_t root = XCB_WINDOW_NONE;
  xcb_window_t window = XCB_WINDOW_NONE;
  int screen = 0;

  static std::optional<Display> open() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
      return std::nullopt;
    }
    Display display;
    display.connection.reset(xcb_connect(name, &display.screen));
    if (xcb_connection_has_error(display.connection.get())) {
      return std::nullopt;
    }
    auto iterator = xcb_setup_roots_iterator(xcb_get_setup(display.connection.get()));
    for (int i = 0; i < display.screen && iterator.rem; ++i) {
      xcb_screen_next(&iterator);
    }
    if (!iterator.rem) {
      return std::nullopt;
    }
    display.root = iterator.data->root;
    // The message window: unmapped, it only carries the messages and the time stamp.
    display.window = xcb_generate_id(display.connection.get());
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(display.connection.get(), XCB_COPY_FROM_PARENT, display.window, display.root,
                      -100, -100, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_EVENT_MASK, &events);
    return display;
  }

  // The server's current time: the time stamp of a property change on our own window (what
  // toolkits do when they have no recent user event at hand).
  std::optional<unsigned long> serverTime() const {
    xcb_connection_t* c = connection.get();
    const xcb_atom_t atom = internAtom(c, "_QUELLMAR_TIMESTAMP");
    xcb_change_property(c, XCB_PROP_MODE_APPEND, window, atom, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(c);
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
      std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
      if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
        const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
        if (notify->window == window && notify->atom == atom) {
          return notify->time;
        }
      }
    }
    return std::nullopt;
  }

  // The protocol's transport: the text with its final NUL in 20-byte pieces, the first of type
  // _NET_STARTUP_INFO_BEGIN, the rest _NET_STARTUP_INFO, sent to the root window.
  void broadcast(const std::string& text) const {
    xcb_connection_t* c = connection.get();
    const xcb_atom_t begin = internAtom(c, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = internAtom(c, "_NET_STARTUP_INFO");
    const std::string payload = text + '\0';
    for (std::size_t offset = 0; offset < payload.size(); offset += 20) {
      xcb_client_message_event_t event;
      std::memset(&event, 0, sizeof(event));
      event.response_type = XCB_CLIENT_MESSAGE;
      event.format = 8;
      event.window = window;
      event.type = offset == 0 ? begin : more;
      std::memcpy(event.data.data8, payload.data() + offset,
                  std::min<std::size_t>(20, payload.size() - offset));
      xcb_send_event(c, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                     reinterpret_cast<const char*>(&event));
    }
    // Every piece must reach the server before the window goes with the connection.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  }
};

std::string quoted(const std::string& value) {
  std::string out = "\"";
  for (char ch : value) {
    if (ch == '"' || ch == '\\') {
      out += '\\';
    }
    out += ch;
  }
  return out + '"';
}

}  // namespace

std::string StartupNotification::message(
    const std::string& kind,
    const std::initializer_list<std::pair<const char*, std::string>>& keys) {
  std::string text = kind + ":";
  for (const auto& [key, value] : keys) {
    if (!value.empty()) {
      text += ' ';
      text += key;
      text += '=';
      text += quoted(value);
    }
  }
  return text;
}

std::optional<std::string> StartupNotification::begin(const Launch& launch) {
  auto display = Display::open();
  if (!display) {
    return std::nullopt;
  }
  const auto time = display->serverTime();
  if (!time) {
    return std::nullopt;
  }
  static std::atomic<unsigned> sequence{0};
  char host[256] = {};
  gethostname(host, sizeof(host) - 1);
  // Unique per launch; the _TIME part is how window managers read the request's time.
  const std::string id = "quellmar-" + std::to_string(::getpid()) + "-" +
                         std::to_string(++sequence) + "-" + host + "_TIME" + std::to_string(*time);
  display->broadcast(message("new", {{"ID", id},
                                     {"NAME", launch.name},
                                     {"SCREEN", std::to_string(display->screen)},
                                     {"BIN", launch.binary},
                                     {"ICON", launch.icon},
                                     {"WMCLASS", launch.wmClass}}));
  return id;
}

void StartupNotification::complete(const std::string& id) {
  if (auto display = Display::open()) {
    display->broadcast(message("remove", {{"ID", id}}));
  }
}

std::optional<unsigned long> StartupNotification::timestampOf(const std::string& id) {
  const auto at = id.rfind("_TIME");
  if (at == std::string::npos || at + 5 >= id.size()) {
    return std::nullopt;
  }
  char* end = nullptr;
  const unsigned long time = std::strtoul(id.c_str() + at + 5, &end, 10);
  if (end == nullptr || *end != '\0') {
    return std::nullopt;
  }
  return time;
}

}  // namespace quellmar
