// SPDX-License-Identifier: GPL-3.0-or-later
// A tiny X client for the tests: maps windows that carry the identity hints a test chooses, and
// stays until it is killed or its connection closes.
//
//   x11apps_test_client [--class INSTANCE,CLASS] [--gtk-id ID] [--kde-id ID] [--skip-taskbar]
//                       [--windows N] [--fake-pid N] [--no-input] [--late-window MS]
//                       [--late-unfocused] [--type dock|splash] [--popup] [--late-popup MS]
//
// --late-unfocused: the late window asks not to be focused (_NET_WM_USER_TIME 0).
// --popup / --late-popup: an override-redirect window (a menu or tooltip), at once or later.
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
  xcb_atom_t result = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return result;
}

void setText(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, const std::string& text) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, atom(c, "UTF8_STRING"), 8,
                      static_cast<uint32_t>(text.size()), text.data());
}

}  // namespace

int main(int argc, char** argv) {
  std::string wmClass = "x11apps-client,X11AppsClient";
  std::string gtkId;
  std::string kdeId;
  bool skipTaskbar = false;
  bool noInput = false;
  int windowCount = 1;
  int lateWindowMs = -1;
  bool lateUnfocused = false;
  std::string windowType;
  bool popup = false;
  int latePopupMs = -1;
  long pid = getpid();
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (arg == "--class") {
      wmClass = next();
    } else if (arg == "--gtk-id") {
      gtkId = next();
    } else if (arg == "--kde-id") {
      kdeId = next();
    } else if (arg == "--skip-taskbar") {
      skipTaskbar = true;
    } else if (arg == "--no-input") {
      noInput = true;
    } else if (arg == "--windows") {
      windowCount = std::atoi(next().c_str());
    } else if (arg == "--late-window") {
      lateWindowMs = std::atoi(next().c_str());
    } else if (arg == "--late-unfocused") {
      lateUnfocused = true;
    } else if (arg == "--type") {
      windowType = next();
    } else if (arg == "--popup") {
      popup = true;
    } else if (arg == "--late-popup") {
      latePopupMs = std::atoi(next().c_str());
    } else if (arg == "--fake-pid") {
      pid = std::atol(next().c_str());
    } else if (i == 1 && arg.front() == '/') {
      // Started as a script's interpreter: the script is the first argument.
    } else {
      std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
      return 2;
    }
  }

  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(c)) {
    return 1;
  }
  // The server gives a new client the slot, and so the window identifiers, of one that just
  // left. The window manager may still be letting go of those windows then, and what it does to
  // them would land on this client's. Starting at a place of our own keeps them apart.
  for (long skip = getpid() & 0xffff; skip > 0; --skip) {
    xcb_generate_id(c);
  }
  auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber; ++i) {
    xcb_screen_next(&screens);
  }
  xcb_screen_t* screen = screens.data;

  // WM_CLASS is two zero-terminated strings.
  std::string classValue = wmClass;
  std::replace(classValue.begin(), classValue.end(), ',', '\0');
  classValue.push_back('\0');

  auto createPopup = [&] {
    xcb_window_t w = xcb_generate_id(c);
    const uint32_t values[] = {screen->black_pixel, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 500, 300, 120, 80, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, w);
    xcb_flush(c);
  };

  auto createWindow = [&](int n, bool unfocused = false) {
    xcb_window_t w = xcb_generate_id(c);
    const uint32_t values[] = {screen->white_pixel};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 40 + 30 * n, 40 + 30 * n, 300, 200,
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                      values);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(classValue.size()), classValue.data());
    std::string title = "x11apps client " + std::to_string(n);
    setText(c, w, atom(c, "_NET_WM_NAME"), title);
    uint32_t pidValue = static_cast<uint32_t>(pid);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32,
                        1, &pidValue);
    if (!gtkId.empty()) {
      setText(c, w, atom(c, "_GTK_APPLICATION_ID"), gtkId);
    }
    if (!kdeId.empty()) {
      setText(c, w, atom(c, "_KDE_NET_WM_DESKTOP_FILE"), kdeId);
    }
    if (skipTaskbar) {
      xcb_atom_t state = atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                          1, &state);
    }
    if (!windowType.empty()) {
      xcb_atom_t type =
          atom(c, windowType == "dock" ? "_NET_WM_WINDOW_TYPE_DOCK" : "_NET_WM_WINDOW_TYPE_SPLASH");
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_WINDOW_TYPE"),
                          XCB_ATOM_ATOM, 32, 1, &type);
    }
    if (unfocused) {
      const uint32_t never = 0;
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_USER_TIME"),
                          XCB_ATOM_CARDINAL, 32, 1, &never);
    }
    xcb_icccm_wm_hints_t hints;
    std::memset(&hints, 0, sizeof(hints));
    xcb_icccm_wm_hints_set_input(&hints, noInput ? 0 : 1);
    xcb_icccm_wm_hints_set_normal(&hints);
    xcb_icccm_set_wm_hints(c, w, &hints);
    xcb_map_window(c, w);
  };
  for (int n = 0; n < windowCount; ++n) {
    createWindow(n);
  }
  xcb_flush(c);
  if (popup) {
    createPopup();
  }
  if (lateWindowMs >= 0) {
    usleep(static_cast<useconds_t>(lateWindowMs) * 1000);
    createWindow(windowCount, lateUnfocused);
    xcb_flush(c);
  }
  if (latePopupMs >= 0) {
    usleep(static_cast<useconds_t>(latePopupMs) * 1000);
    createPopup();
  }
  while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
    std::free(event);
  }
  xcb_disconnect(c);
  return 0;
}
