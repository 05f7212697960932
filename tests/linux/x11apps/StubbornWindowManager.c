/* SPDX-License-Identifier: GPL-3.0-or-later */
/* A minimal EWMH window manager that never iconifies: it maps what asks to be mapped, keeps the
 * client list, the active window and WM_STATE, honours activation requests, and ignores every
 * request to iconify (ICCCM WM_CHANGE_STATE). A window someone else unmaps is withdrawn, as any
 * window manager does. It serves the tests that need a hide to run into its deadline.
 *
 *   x11apps_stubborn_wm        (on $DISPLAY; prints "ready" once it manages the screen)
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <xcb/xcb.h>

/* A minimal window manager for the tests: it claims substructure redirect on the root, publishes
   the EWMH support properties, then handles one event at a time until the connection closes. Map
   requests go to manage, which sets WM_STATE, maps, lists and activates the window. Unmaps seen
   through the root and window destructions go to forget, which unlists the window and activates
   the last one still listed. Configure requests pass through with their geometry only, and a
   _NET_ACTIVE_WINDOW message activates a listed window. Every helper queues requests on the shared
   connection, and the loop flushes them after each event. */
enum { kMaxClients = 256 };

static xcb_connection_t* c;
static xcb_window_t root;
/* Managed windows in the order they were first mapped; only the first clientCount entries are
   valid, and none appears twice. */
static xcb_window_t clients[kMaxClients];
static int clientCount;

/* Blocking round trip; the atom is created if it does not exist yet, and XCB_ATOM_NONE comes back
   when there is no reply. */
static xcb_atom_t atom(const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
  xcb_atom_t value = reply ? reply->atom : XCB_ATOM_NONE;
  free(reply);
  return value;
}

static xcb_atom_t WM_STATE, WM_CHANGE_STATE, NET_SUPPORTED, NET_SUPPORTING_WM_CHECK,
    NET_CLIENT_LIST, NET_CLIENT_LIST_STACKING, NET_ACTIVE_WINDOW, NET_WM_STATE, NET_WM_STATE_HIDDEN,
    NET_WM_NAME, UTF8_STRING;

/* Linear search over the listed windows; -1 means the window is not managed. */
static int indexOf(xcb_window_t window) {
  for (int i = 0; i < clientCount; ++i) {
    if (clients[i] == window) {
      return i;
    }
  }
  return -1;
}

/* Both lists carry the same array, so the stacking list is simply mapping order. */
static void publishClients(void) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, NET_CLIENT_LIST, XCB_ATOM_WINDOW, 32,
                      (uint32_t)clientCount, clients);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, NET_CLIENT_LIST_STACKING, XCB_ATOM_WINDOW, 32,
                      (uint32_t)clientCount, clients);
}

/* Names the window active, raises it and gives it input focus; with XCB_WINDOW_NONE, focus goes
   back to the pointer root. */
static void setActive(xcb_window_t window) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, NET_ACTIVE_WINDOW, XCB_ATOM_WINDOW, 32, 1,
                      &window);
  if (window != XCB_WINDOW_NONE) {
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
  } else {
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT,
                        XCB_CURRENT_TIME);
  }
}

/* The ICCCM normal state (1) is written before the map. A window mapped again is not listed twice,
   and past 256 windows a new one is still mapped and activated but left off the lists. */
static void manage(xcb_window_t window) {
  const uint32_t normal[2] = {1, XCB_WINDOW_NONE};
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, WM_STATE, WM_STATE, 32, 2, normal);
  xcb_map_window(c, window);
  if (indexOf(window) < 0 && clientCount < kMaxClients) {
    clients[clientCount++] = window;
    publishClients();
  }
  setActive(window);
}

/* Removes the window and keeps the order of the rest. For example, with {A,B,C}, forgetting B
   moves one entry and leaves {A,C}; the count is then 2 and C becomes active. */
static void forget(xcb_window_t window, int withdraw) {
  const int at = indexOf(window);
  if (at < 0) {
    return;
  }
  memmove(&clients[at], &clients[at + 1], (size_t)(clientCount - at - 1) * sizeof(clients[0]));
  --clientCount;
  publishClients();
  /* A destroyed window has no properties left to delete, so only an unmap withdraws. */
  if (withdraw) {
    xcb_delete_property(c, window, WM_STATE);
    xcb_delete_property(c, window, NET_WM_STATE);
  }
  setActive(clientCount > 0 ? clients[clientCount - 1] : XCB_WINDOW_NONE);
}

int main(void) {
  int screenNumber = 0;
  c = xcb_connect(NULL, &screenNumber);
  if (xcb_connection_has_error(c)) {
    fprintf(stderr, "stubborn wm: no display\n");
    return 1;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  /* Steps to the screen that $DISPLAY names. */
  for (int i = 0; i < screenNumber; ++i) {
    xcb_screen_next(&screens);
  }
  root = screens.data->root;
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                        XCB_EVENT_MASK_PROPERTY_CHANGE;
  /* Only one client may select substructure redirect on the root, so an error here means the
     screen is already managed. */
  xcb_generic_error_t* error =
      xcb_request_check(c, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &mask));
  if (error) {
    fprintf(stderr, "stubborn wm: another window manager runs\n");
    return 1;
  }

  WM_STATE = atom("WM_STATE");
  WM_CHANGE_STATE = atom("WM_CHANGE_STATE");
  NET_SUPPORTED = atom("_NET_SUPPORTED");
  NET_SUPPORTING_WM_CHECK = atom("_NET_SUPPORTING_WM_CHECK");
  NET_CLIENT_LIST = atom("_NET_CLIENT_LIST");
  NET_CLIENT_LIST_STACKING = atom("_NET_CLIENT_LIST_STACKING");
  NET_ACTIVE_WINDOW = atom("_NET_ACTIVE_WINDOW");
  NET_WM_STATE = atom("_NET_WM_STATE");
  NET_WM_STATE_HIDDEN = atom("_NET_WM_STATE_HIDDEN");
  NET_WM_NAME = atom("_NET_WM_NAME");
  UTF8_STRING = atom("UTF8_STRING");

  /* The EWMH check window is a 1x1 input-only window that points to itself and carries the name. */
  const xcb_window_t check = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, check, root, -1, -1, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, NULL);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, check, NET_SUPPORTING_WM_CHECK, XCB_ATOM_WINDOW, 32,
                      1, &check);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, check, NET_WM_NAME, UTF8_STRING, 8, 8, "stubborn");
  const xcb_atom_t supported[] = {NET_CLIENT_LIST, NET_CLIENT_LIST_STACKING, NET_ACTIVE_WINDOW,
                                  NET_WM_STATE, NET_WM_STATE_HIDDEN};
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, NET_SUPPORTED, XCB_ATOM_ATOM, 32,
                      sizeof(supported) / sizeof(supported[0]), supported);
  publishClients();
  setActive(XCB_WINDOW_NONE);
  /* The root points at the check window last, after the supported list and the empty lists are
     written. */
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, NET_SUPPORTING_WM_CHECK, XCB_ATOM_WINDOW, 32,
                      1, &check);
  xcb_flush(c);
  /* Printed after the flush, so a test that waits for it finds the properties already set. */
  printf("ready\n");
  fflush(stdout);

  xcb_generic_event_t* event;
  while ((event = xcb_wait_for_event(c))) {
    /* Masking off the send-event bit lets synthetic events be handled like real ones. */
    switch (event->response_type & 0x7f) {
      case XCB_MAP_REQUEST:
        manage(((xcb_map_request_event_t*)event)->window);
        break;
      case XCB_CONFIGURE_REQUEST: {
        const xcb_configure_request_event_t* request = (xcb_configure_request_event_t*)event;
        uint32_t values[7];
        int n = 0;
        /* Only position and size are honoured; border, sibling and stack-mode requests are
           dropped. Values are packed in ascending bit order, as the request requires. */
        uint16_t fields =
            request->value_mask & (XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y |
                                   XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT);
        if (fields & XCB_CONFIG_WINDOW_X)
          values[n++] = (uint32_t)request->x;
        if (fields & XCB_CONFIG_WINDOW_Y)
          values[n++] = (uint32_t)request->y;
        if (fields & XCB_CONFIG_WINDOW_WIDTH)
          values[n++] = request->width;
        if (fields & XCB_CONFIG_WINDOW_HEIGHT)
          values[n++] = request->height;
        xcb_configure_window(c, request->window, fields, values);
        break;
      }
      case XCB_UNMAP_NOTIFY: {
        const xcb_unmap_notify_event_t* notify = (xcb_unmap_notify_event_t*)event;
        /* Only an unmap reported through the root's substructure selection withdraws the window. */
        if (notify->event == root) {
          forget(notify->window, 1);
        }
        break;
      }
      case XCB_DESTROY_NOTIFY:
        forget(((xcb_destroy_notify_event_t*)event)->window, 0);
        break;
      case XCB_CLIENT_MESSAGE: {
        const xcb_client_message_event_t* message = (xcb_client_message_event_t*)event;
        /* Activation is honoured only for windows this manager lists. */
        if (message->type == NET_ACTIVE_WINDOW && indexOf(message->window) >= 0) {
          setActive(message->window);
        }
        /* WM_CHANGE_STATE (iconify) is what this window manager never does. */
        (void)WM_CHANGE_STATE;
        break;
      }
      default:
        break;
    }
    free(event);
    xcb_flush(c);
  }
  return 0;
}
