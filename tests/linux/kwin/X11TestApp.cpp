// SPDX-License-Identifier: GPL-3.0-or-later
// A bare X11 app for the KWin end-to-end test, shown through Xwayland: one window whose WM_CLASS
// is "<instance>", "<class>" from the arguments, with _NET_WM_PID unless "--no-pid" follows, as
// older toolkits leave it out. It runs until it is ended. Its window is filled with
// QUELLMAR_TEST_COLOUR (#rrggbb) where given, so that a screenshot tells whether any of its
// content is drawn; white otherwise.
//
//   quellmar_x11_test_app INSTANCE CLASS [--no-pid]
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  const auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    return 2;
  }
  const bool withPid = !(argc > 3 && std::string(argv[3]) == "--no-pid");
  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
      xcb_connect(nullptr, nullptr), &xcb_disconnect);
  xcb_connection_t* c = connection.get();
  if (xcb_connection_has_error(c)) {
    return 1;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = xcb_generate_id(c);
  // On the TrueColor visuals of Xvfb and Xwayland a pixel is 0xRRGGBB.
  std::uint32_t fill = screen->white_pixel;
  if (const char* colour = std::getenv("QUELLMAR_TEST_COLOUR"); colour && colour[0] == '#') {
    fill = static_cast<std::uint32_t>(std::strtoul(colour + 1, nullptr, 16));
  }
  const std::uint32_t values[] = {fill};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 400, 300, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
  // WM_CLASS is two strings, each ending in a zero byte.
  const std::string wmClass = std::string(argv[1]) + '\0' + argv[2] + '\0';
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      static_cast<std::uint32_t>(wmClass.size()), wmClass.data());
  const std::string title = std::string("Quellmar X11 test app ") + argv[2];
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      static_cast<std::uint32_t>(title.size()), title.data());
  if (withPid) {
    const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, intern(c, "_NET_WM_PID"),
                        XCB_ATOM_CARDINAL, 32, 1, &pid);
  }
  xcb_map_window(c, window);
  xcb_flush(c);
  while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
    std::free(event);
  }
  return 0;
}
