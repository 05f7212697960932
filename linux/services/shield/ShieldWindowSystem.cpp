// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/shield/ShieldWindowSystem.h"

namespace quellmar {
namespace {

// Main thread only, like every window it is asked about.
std::shared_ptr<ShieldWindowSystem>& current() {
  // The slot is a function-local static, so it starts empty until install runs, whatever the order
  // of static initialisation. While it is empty, every forwarder below does nothing.
  static std::shared_ptr<ShieldWindowSystem> installed;
  return installed;
}

}  // namespace

void ShieldWindowSystem::install(std::shared_ptr<ShieldWindowSystem> implementation) {
  current() = std::move(implementation);
}

void ShieldWindowSystem::prepareShieldWindow(WId window, QColor background) {
  // A zero WId is skipped, so a window that has no native handle yet never reaches the backend.
  if (auto& system = current(); system && window != 0) {
    system->prepare(window, background);
  }
}

void ShieldWindowSystem::flush() {
  if (auto& system = current()) {
    system->flushRequests();
  }
}

void ShieldWindowSystem::requestActivation(WId window) {
  if (auto& system = current(); system && window != 0) {
    system->activate(window);
  }
}

std::optional<WId> ShieldWindowSystem::activeWindow() {
  auto& system = current();
  // With nothing installed the answer is nullopt, the same answer as a backend that names no
  // active window.
  return system ? system->active() : std::nullopt;
}

void ShieldWindowSystem::dismissed() {
  if (auto& system = current()) {
    system->shieldDown();
  }
}

}  // namespace quellmar
