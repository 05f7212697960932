// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "EventLoopWait.h"

namespace quellmar::testing {

struct FreeReply {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XReply = std::unique_ptr<T, FreeReply>;

// A second X client of the tests' own, separate from Qt's connection: it reads what the window
// manager and the server say, and maps plain coloured windows as "other applications".
class TestX11 {
 public:
  TestX11() : connection_(xcb_connect(nullptr, nullptr)) {
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
  }
  ~TestX11() {
    for (xcb_window_t window : windows_) {
      xcb_destroy_window(connection_, window);
    }
    xcb_disconnect(connection_);
  }
  TestX11(const TestX11&) = delete;
  TestX11& operator=(const TestX11&) = delete;

  bool ok() const { return connection_ && !xcb_connection_has_error(connection_) && screen_; }
  xcb_window_t root() const { return screen_->root; }

  xcb_atom_t atom(const char* name) {
    XReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr));
    return reply ? reply->atom : XCB_NONE;
  }

  std::vector<std::uint32_t> property32(xcb_window_t window, const char* name) {
    XReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
        nullptr));
    std::vector<std::uint32_t> values;
    if (reply && reply->format == 32) {
      const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
      values.assign(data, data + xcb_get_property_value_length(reply.get()) / 4);
    }
    return values;
  }

  std::optional<xcb_window_t> activeWindow() {
    auto values = property32(root(), "_NET_ACTIVE_WINDOW");
    if (values.empty() || values.front() == XCB_NONE) {
      return std::nullopt;
    }
    return values.front();
  }

  bool isOverrideRedirect(xcb_window_t window) {
    XReply<xcb_get_window_attributes_reply_t> reply(xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, window), nullptr));
    return reply && reply->override_redirect;
  }

  bool isViewable(xcb_window_t window) {
    XReply<xcb_get_window_attributes_reply_t> reply(xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, window), nullptr));
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
  }

  // Maps a managed window filled with `rgb` and waits until the window manager has framed and
  // shown it: an ordinary one, or one of the EWMH window `type` given (e.g.
  // "_NET_WM_WINDOW_TYPE_DOCK", a panel).
  xcb_window_t mapColouredWindow(std::uint32_t rgb, int x, int y, int width, int height,
                                 const char* type = nullptr) {
    const xcb_window_t window = xcb_generate_id(connection_);
    const std::uint32_t values[] = {rgb, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root(), x, y, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    const char* title = "Other application";
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME,
                        XCB_ATOM_STRING, 8, std::strlen(title), title);
    if (type) {
      const xcb_atom_t typeAtom = atom(type);
      xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_WINDOW_TYPE"),
                          XCB_ATOM_ATOM, 32, 1, &typeAtom);
    }
    xcb_map_window(connection_, window);
    xcb_flush(connection_);
    windows_.push_back(window);
    spinUntil([&] { return isViewable(window) && !property32(window, "WM_STATE").empty(); });
    return window;
  }

  // The colour (0xRRGGBB) the server shows at (x, y) of the root, read on this connection: what
  // is on screen now, whatever Qt has or has not painted. TrueColor visuals with 24 or 32 bits
  // per pixel, the byte order and masks taken from the server.
  std::optional<std::uint32_t> screenPixel(int x, int y) {
    XReply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        connection_, xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root(), x, y, 1, 1, ~0u),
        nullptr));
    if (!image) {
      return std::nullopt;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    int bitsPerPixel = 0;
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem;
         xcb_format_next(&formats)) {
      if (formats.data->depth == image->depth) {
        bitsPerPixel = formats.data->bits_per_pixel;
      }
    }
    const auto* bytes = xcb_get_image_data(image.get());
    const int count = bitsPerPixel / 8;
    if ((count != 3 && count != 4) || xcb_get_image_data_length(image.get()) < count) {
      return std::nullopt;
    }
    std::uint32_t raw = 0;
    for (int i = 0; i < count; ++i) {
      const int shift =
          setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST ? 8 * i : 8 * (count - 1 - i);
      raw |= static_cast<std::uint32_t>(bytes[i]) << shift;
    }
    const xcb_visualtype_t* visual = rootVisual();
    if (!visual) {
      return std::nullopt;
    }
    const auto channel = [raw](std::uint32_t mask) {
      const std::uint32_t value = (raw & mask) >> __builtin_ctz(mask);
      return value * 255 / (mask >> __builtin_ctz(mask));
    };
    return (channel(visual->red_mask) << 16) | (channel(visual->green_mask) << 8) |
           channel(visual->blue_mask);
  }

  // Waits for the server, without running Qt's event loop (so Qt paints nothing meanwhile).
  bool waitWithoutEvents(const std::function<bool()>& done,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  // What hiding an application does (ICCCM WM_CHANGE_STATE, as XIconifyWindow), sent on this
  // connection, not Qt's.
  void iconify(xcb_window_t window) {
    sendToRoot(window, "WM_CHANGE_STATE", XCB_ICCCM_WM_STATE_ICONIC);
  }

  bool isIconic(xcb_window_t window) {
    auto state = property32(window, "WM_STATE");
    return !state.empty() && state.front() == XCB_ICCCM_WM_STATE_ICONIC;
  }

  // What a pager does when the user picks a window.
  void activate(xcb_window_t window) {
    sendToRoot(window, "_NET_ACTIVE_WINDOW", 2);  // source 2: a pager or the user
  }

  // What a client asks for to stay above other windows: _NET_WM_STATE_ADD _NET_WM_STATE_ABOVE.
  void keepAbove(xcb_window_t window) {
    sendToRoot(window, "_NET_WM_STATE", 1, atom("_NET_WM_STATE_ABOVE"));
  }

  bool isKeptAbove(xcb_window_t window) {
    const auto states = property32(window, "_NET_WM_STATE");
    return std::find(states.begin(), states.end(), atom("_NET_WM_STATE_ABOVE")) != states.end();
  }

  // A request to the window manager about `window`, delivered as the EWMH and ICCCM say.
  void sendToRoot(xcb_window_t window, const char* type, std::uint32_t first,
                  std::uint32_t second = 0) {
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(type);
    event.data.data32[0] = first;
    event.data.data32[1] = second;
    event.data.data32[3] = second != 0 ? 1 : 0;  // source 1: an application
    xcb_send_event(connection_, 0, root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection_);
  }

 private:
  const xcb_visualtype_t* rootVisual() const {
    for (auto depths = xcb_screen_allowed_depths_iterator(screen_); depths.rem;
         xcb_depth_next(&depths)) {
      for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
           xcb_visualtype_next(&visuals)) {
        if (visuals.data->visual_id == screen_->root_visual) {
          return visuals.data;
        }
      }
    }
    return nullptr;
  }

  xcb_connection_t* connection_;
  xcb_screen_t* screen_ = nullptr;
  std::vector<xcb_window_t> windows_;
};

}  // namespace quellmar::testing
