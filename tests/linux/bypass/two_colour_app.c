// SPDX-License-Identifier: GPL-3.0-or-later
// The protected app of the bypass suite. Every window it shows is drawn only in two colours that
// nothing else on the test desktop uses (a server-side background and a painted band), so a
// screen sampler can tell any of its pixels on screen, even before the app repaints.
//
//   two_colour_app [--x X] [--y Y] [--name NAME]
//
// The instance part of WM_CLASS is NAME, or else the program's file name, as toolkits do.
//
// Windows sit at fixed places below (X, Y): the main window, a second toplevel to its right, a
// typed toplevel and an override-redirect popup further right. Commands on standard input, one
// per line, each answered by one line "ok WINDOW" (the hex id of the window concerned):
//   second focus|nofocus   a second toplevel; nofocus maps it with _NET_WM_USER_TIME 0
//   type dock|splash|notification|utility   a toplevel of that _NET_WM_WINDOW_TYPE
//   popup                  an override-redirect window
//   withdraw-remap MS      withdraws the main window as ICCCM says, waits MS ms, maps it again
//                          with _NET_WM_USER_TIME 0 (a tray icon's show/hide)
//   map                    maps the main window again (asks the window manager to restore it)
//   activate SOURCE        _NET_ACTIVE_WINDOW for the main window, source 1 (application) or 2
//   flash MS               an override-redirect window on top of the main window for MS ms
//   close                  destroys every window but the main one
// With BYPASS_APP_PIDDIR set, the app leaves an empty file named after its process id there,
// so a test that started it through a launcher can end it.
#include <xcb/xcb.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { kColourBackground = 0x21f0c4, kColourBand = 0xf02188 };
enum { kMaxWindows = 64 };

static xcb_connection_t* conn;
static xcb_screen_t* screen;
static xcb_gcontext_t band_gc;
static xcb_window_t main_window;
static xcb_window_t extra[kMaxWindows];
static int extra_count;
static int origin_x = 120, origin_y = 140;
static const char* instance_name = "two_colour_app";

static xcb_atom_t atom(const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, (uint16_t)strlen(name), name), NULL);
  xcb_atom_t value = reply ? reply->atom : XCB_ATOM_NONE;
  free(reply);
  return value;
}

static void set_cardinal(xcb_window_t window, const char* name, uint32_t value) {
  xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, atom(name), XCB_ATOM_CARDINAL, 32, 1,
                      &value);
}

static void sleep_ms(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) == -1 && errno == EINTR) {
  }
}

// Waits until the server has handled every request sent so far (and so painted backgrounds).
static void round_trip(void) {
  free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), NULL));
}

static xcb_window_t create_window(int x, int y, int width, int height, int override_redirect) {
  xcb_window_t window = xcb_generate_id(conn);
  uint32_t values[3] = {
      kColourBackground, (uint32_t)override_redirect,
      XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE};
  xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, screen->root, (int16_t)x, (int16_t)y,
                    (uint16_t)width, (uint16_t)height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  char wm_class[256];
  int instance_length = snprintf(wm_class, sizeof wm_class - 16, "%s", instance_name);
  memcpy(wm_class + instance_length + 1, "QuellmarBypass", 15);
  xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      (uint32_t)(instance_length + 1 + 15), wm_class);
  const char* title = "Two Colour App";
  xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      (uint32_t)strlen(title), title);
  set_cardinal(window, "_NET_WM_PID", (uint32_t)getpid());
  char host[256] = "";
  gethostname(host, sizeof host - 1);
  xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLIENT_MACHINE,
                      XCB_ATOM_STRING, 8, (uint32_t)strlen(host), host);
  // WM_NORMAL_HINTS: the program chose position and size, so the window manager keeps them.
  uint32_t hints[18] = {0};
  hints[0] = 1u | 2u | 4u | 8u;  // USPosition | USSize | PPosition | PSize
  hints[1] = (uint32_t)x;
  hints[2] = (uint32_t)y;
  hints[3] = (uint32_t)width;
  hints[4] = (uint32_t)height;
  xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                      XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
  uint32_t wm_hints[9] = {1u | 2u, 1u, 1u};  // InputHint | StateHint, input, NormalState
  xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
                      9, wm_hints);
  xcb_atom_t delete_window = atom("WM_DELETE_WINDOW");
  xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, atom("WM_PROTOCOLS"), XCB_ATOM_ATOM, 32,
                      1, &delete_window);
  return window;
}

static xcb_window_t add_extra(xcb_window_t window) {
  if (extra_count < kMaxWindows) {
    extra[extra_count++] = window;
  }
  return window;
}

static void paint(xcb_window_t window) {
  xcb_get_geometry_reply_t* geometry =
      xcb_get_geometry_reply(conn, xcb_get_geometry(conn, window), NULL);
  if (!geometry) {
    return;
  }
  xcb_rectangle_t band = {0, (int16_t)(geometry->height / 2), geometry->width,
                          (uint16_t)(geometry->height - geometry->height / 2)};
  xcb_poly_fill_rectangle(conn, window, band_gc, 1, &band);
  free(geometry);
}

// A server timestamp: the time of the PropertyNotify that a zero-length append causes.
static xcb_timestamp_t server_time(void) {
  xcb_change_property(conn, XCB_PROP_MODE_APPEND, main_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      0, "");
  xcb_flush(conn);
  xcb_generic_event_t* event;
  xcb_timestamp_t time = XCB_CURRENT_TIME;
  while (time == XCB_CURRENT_TIME && (event = xcb_wait_for_event(conn))) {
    if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
      time = ((xcb_property_notify_event_t*)event)->time;
    } else if ((event->response_type & 0x7f) == XCB_EXPOSE) {
      paint(((xcb_expose_event_t*)event)->window);
    }
    free(event);
  }
  return time;
}

static void send_to_root(xcb_window_t window, const char* type, uint32_t d0, uint32_t d1,
                         uint32_t d2) {
  xcb_client_message_event_t message;
  memset(&message, 0, sizeof message);
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = atom(type);
  message.data.data32[0] = d0;
  message.data.data32[1] = d1;
  message.data.data32[2] = d2;
  xcb_send_event(conn, 0, screen->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 (const char*)&message);
}

static xcb_window_t active_window(void) {
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      conn,
      xcb_get_property(conn, 0, screen->root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1),
      NULL);
  xcb_window_t window = XCB_WINDOW_NONE;
  if (reply && xcb_get_property_value_length(reply) == 4) {
    window = *(xcb_window_t*)xcb_get_property_value(reply);
  }
  free(reply);
  return window;
}

static xcb_window_t run_command(char* line) {
  char word[32] = "", argument[32] = "";
  sscanf(line, "%31s %31s", word, argument);
  if (strcmp(word, "second") == 0) {
    xcb_window_t window = add_extra(create_window(origin_x + 260, origin_y, 200, 140, 0));
    if (strcmp(argument, "nofocus") == 0) {
      set_cardinal(window, "_NET_WM_USER_TIME", 0);
    }
    xcb_map_window(conn, window);
    return window;
  }
  if (strcmp(word, "type") == 0) {
    char type_name[64];
    snprintf(type_name, sizeof type_name, "_NET_WM_WINDOW_TYPE_%s", argument);
    for (char* c = type_name + 20; *c; ++c) {
      *c = (char)(*c >= 'a' && *c <= 'z' ? *c - 'a' + 'A' : *c);
    }
    xcb_window_t window = add_extra(create_window(origin_x + 480, origin_y, 160, 120, 0));
    xcb_atom_t type = atom(type_name);
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_WINDOW_TYPE"),
                        XCB_ATOM_ATOM, 32, 1, &type);
    xcb_map_window(conn, window);
    return window;
  }
  if (strcmp(word, "popup") == 0) {
    xcb_window_t window = add_extra(create_window(origin_x + 480, origin_y + 140, 160, 100, 1));
    xcb_map_window(conn, window);
    return window;
  }
  if (strcmp(word, "withdraw-remap") == 0) {
    xcb_unmap_window(conn, main_window);
    // ICCCM 4.1.4: a synthetic UnmapNotify on the root withdraws a window even when it is iconic.
    xcb_unmap_notify_event_t notify;
    memset(&notify, 0, sizeof notify);
    notify.response_type = XCB_UNMAP_NOTIFY;
    notify.event = screen->root;
    notify.window = main_window;
    xcb_send_event(conn, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   (const char*)&notify);
    xcb_flush(conn);
    sleep_ms(atol(argument));
    set_cardinal(main_window, "_NET_WM_USER_TIME", 0);
    xcb_map_window(conn, main_window);
    return main_window;
  }
  if (strcmp(word, "map") == 0) {
    xcb_map_window(conn, main_window);
    return main_window;
  }
  if (strcmp(word, "activate") == 0) {
    uint32_t source = (uint32_t)atol(argument);
    send_to_root(main_window, "_NET_ACTIVE_WINDOW", source, server_time(), active_window());
    return main_window;
  }
  if (strcmp(word, "flash") == 0) {
    xcb_window_t window = create_window(origin_x, origin_y, 240, 160, 1);
    xcb_map_window(conn, window);
    round_trip();
    sleep_ms(atol(argument));
    xcb_destroy_window(conn, window);
    round_trip();
    return window;
  }
  if (strcmp(word, "close") == 0) {
    for (int i = 0; i < extra_count; ++i) {
      xcb_destroy_window(conn, extra[i]);
    }
    extra_count = 0;
    return main_window;
  }
  return XCB_WINDOW_NONE;
}

int main(int argc, char** argv) {
  const char* slash = strrchr(argv[0], '/');
  instance_name = slash ? slash + 1 : argv[0];
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--x") == 0) {
      origin_x = atoi(argv[i + 1]);
    } else if (strcmp(argv[i], "--y") == 0) {
      origin_y = atoi(argv[i + 1]);
    } else if (strcmp(argv[i], "--name") == 0) {
      instance_name = argv[i + 1];
    }
  }
  const char* pid_dir = getenv("BYPASS_APP_PIDDIR");
  if (pid_dir) {
    char path[4096];
    snprintf(path, sizeof path, "%s/%d", pid_dir, (int)getpid());
    int fd = open(path, O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
    }
  }
  conn = xcb_connect(NULL, NULL);
  if (xcb_connection_has_error(conn)) {
    fprintf(stderr, "two_colour_app: no display\n");
    return 1;
  }
  screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
  band_gc = xcb_generate_id(conn);
  uint32_t band_colour = kColourBand;
  xcb_create_gc(conn, band_gc, screen->root, XCB_GC_FOREGROUND, &band_colour);
  main_window = create_window(origin_x, origin_y, 240, 160, 0);
  xcb_map_window(conn, main_window);
  xcb_flush(conn);

  setvbuf(stdout, NULL, _IOLBF, 0);
  char buffer[4096];
  size_t used = 0;
  int input_open = 1;
  xcb_atom_t delete_window = atom("WM_DELETE_WINDOW");
  for (;;) {
    struct pollfd fds[2] = {{xcb_get_file_descriptor(conn), POLLIN, 0}, {0, POLLIN, 0}};
    if (poll(fds, input_open ? 2 : 1, -1) < 0 && errno != EINTR) {
      return 1;
    }
    xcb_generic_event_t* event;
    while ((event = xcb_poll_for_event(conn))) {
      uint8_t type = event->response_type & 0x7f;
      if (type == XCB_EXPOSE) {
        paint(((xcb_expose_event_t*)event)->window);
      } else if (type == XCB_CLIENT_MESSAGE &&
                 ((xcb_client_message_event_t*)event)->data.data32[0] == delete_window) {
        return 0;
      }
      free(event);
    }
    if (xcb_connection_has_error(conn)) {
      return 0;
    }
    if (input_open && (fds[1].revents & (POLLIN | POLLHUP))) {
      ssize_t got = read(0, buffer + used, sizeof buffer - 1 - used);
      if (got <= 0) {
        input_open = 0;  // started without commands (through a launcher): just show the window
      } else {
        used += (size_t)got;
        char* newline;
        while ((newline = memchr(buffer, '\n', used))) {
          *newline = '\0';
          xcb_window_t window = run_command(buffer);
          xcb_flush(conn);
          round_trip();
          printf("ok 0x%x\n", window);
          used -= (size_t)(newline + 1 - buffer);
          memmove(buffer, newline + 1, used);
        }
        if (used == sizeof buffer - 1) {
          used = 0;
        }
      }
    }
    xcb_flush(conn);
  }
}
