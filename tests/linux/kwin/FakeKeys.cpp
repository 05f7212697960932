// SPDX-License-Identifier: GPL-3.0-or-later
// Keys pressed in the KWin end-to-end test's own KWin, as a person at the keyboard would: through
// KWin's fake-input protocol (its test KWin runs with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1). A key
// is held for as long as the caller wants: the commands come one a line on standard input,
// "press CODE" and "release CODE" with Linux key codes, and each answers "ok" once KWin has it.
// KWin lets go of every key still held when this program ends.
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fake-input-client-protocol.h"

namespace {

struct Globals {
  org_kde_kwin_fake_input* fakeInput = nullptr;
};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t version) {
  auto* globals = static_cast<Globals*>(data);
  if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4) {
    globals->fakeInput = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
  }
}

void onGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

}  // namespace

int main() {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "fake keys: no Wayland display\n");
    return 1;
  }
  Globals globals;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, &globals);
  wl_display_roundtrip(display);
  if (globals.fakeInput == nullptr) {
    std::fprintf(stderr, "fake keys: the compositor offers no fake input\n");
    wl_display_disconnect(display);
    return 1;
  }
  org_kde_kwin_fake_input_authenticate(globals.fakeInput, "Quellmar end-to-end test",
                                       "presses the desktop's own shortcuts");
  wl_display_roundtrip(display);
  std::printf("ready\n");
  std::fflush(stdout);

  char line[128];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    char verb[16] = {};
    unsigned code = 0;
    if (std::sscanf(line, "%15s %u", verb, &code) != 2) {
      continue;
    }
    const bool press = std::strcmp(verb, "press") == 0;
    if (!press && std::strcmp(verb, "release") != 0) {
      continue;
    }
    org_kde_kwin_fake_input_keyboard_key(
        globals.fakeInput, code,
        press ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    wl_display_roundtrip(display);
    std::printf("ok\n");
    std::fflush(stdout);
  }
  org_kde_kwin_fake_input_destroy(globals.fakeInput);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return 0;
}
