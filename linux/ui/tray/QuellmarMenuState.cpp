// SPDX-License-Identifier: GPL-3.0-or-later
#include "coordinator/AppLockCoordinator.h"
#include "ui/tray/QuellmarMenu.h"

namespace quellmar::ui {

QuellmarMenuState QuellmarMenuState::of(const AppLockCoordinator& coordinator) {
  // Each field is copied from the coordinator; hasApps decides whether starting a session and
  // turning protection on are enabled in the menu.
  QuellmarMenuState state;
  state.status = coordinator.status();
  state.isStricterSessionActive = coordinator.isStricterSessionActive();
  state.isEnabled = coordinator.configuration().isEnabled;
  state.hasApps = !coordinator.configuration().apps.empty();
  state.canEditSettings = coordinator.canEditSettings();
  return state;
}

}  // namespace quellmar::ui
