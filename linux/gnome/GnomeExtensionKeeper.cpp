// SPDX-License-Identifier: GPL-3.0-or-later
#include "gnome/GnomeExtensionKeeper.h"

#include <utility>

#include "bridge/ShellBridge.h"
#include "coordinator/ShieldPresenting.h"
#include "gnome/GnomeShellExtensions.h"
#include "text/Translation.h"

namespace quellmar::gnome {

namespace {

// The Shell has said that the extension does not run: switched off (itself or all extensions),
// failed, or not there. An answer that has not come, or no Shell, says nothing.
bool shellSaysStopped(const ExtensionStatus& status) {
  if (status.state == ExtensionState::unknown || status.state == ExtensionState::noShell) {
    return false;
  }
  return status.state != ExtensionState::enabled || status.extensionsSwitchedOff;
}

bool shellSaysEnabled(const ExtensionStatus& status) {
  return status.state == ExtensionState::enabled && !status.extensionsSwitchedOff;
}

}  // namespace

GnomeExtensionKeeper::GnomeExtensionKeeper(ShellBridge& bridge, GnomeShellExtensions& extensions,
                                           Hooks hooks)
    : bridge_(bridge), extensions_(extensions), hooks_(std::move(hooks)) {
  shellSaidEnabled_ = shellSaysEnabled(extensions_.status());
  bridgeChanged_ = bridge_.connectionChanged.connect([this] { judge(); });
  statusChanged_ = QObject::connect(&extensions_, &GnomeShellExtensions::changed,
                                    [this] { onExtensionStatus(); });
  judge();
}

GnomeExtensionKeeper::~GnomeExtensionKeeper() {
  if (statusChanged_) {
    QObject::disconnect(*statusChanged_);
  }
  bridgeChanged_.reset();
  if (cover_) {
    std::exchange(cover_, nullptr)->dismiss();
  }
}

Enforcement GnomeExtensionKeeper::enforcement() const {
  if (!bridge_.shellOwner()) {
    return Enforcement::noShell;
  }
  if (bridge_.isScriptConnected()) {
    // A newer list on its way does not undo the one in force: the extension keeps enforcing the
    // last one it acknowledged.
    return bridge_.acknowledgedGeneration() > 0 ? Enforcement::enforcing
                                                : Enforcement::awaitingList;
  }
  return turningBackOn_ ? Enforcement::switchedOff : Enforcement::notRunning;
}

void GnomeExtensionKeeper::protectionChanged() {
  judge();
}

void GnomeExtensionKeeper::onExtensionStatus() {
  const ExtensionStatus& status = extensions_.status();
  const bool wasEnabled = std::exchange(shellSaidEnabled_, shellSaysEnabled(status));
  if (shellSaysStopped(status)) {
    // Its session is over now, whatever its last poll still waits for.
    bridge_.endSession();
    // Switched off while it enforced for us: on again at once, unless it is the Shell's lock
    // screen, after which the Shell turns it back on itself.
    if (wasEnabled && !bridge_.endedForLockScreen() && hooks_.isProtecting &&
        hooks_.isProtecting()) {
      turningBackOn_ = true;
      extensions_.enable();
    }
  }
  judge();
}

void GnomeExtensionKeeper::judge() {
  const Enforcement now = enforcement();
  const bool protecting = hooks_.isProtecting && hooks_.isProtecting();
  if (now == Enforcement::enforcing) {
    turningBackOn_ = false;
    wasEnforcing_ = protecting;
    lowerCover();
  } else if (!protecting || now == Enforcement::noShell) {
    // Nothing to hide, or no Shell to show anything: a Shell that starts again starts the
    // extension with every protected app locked.
    wasEnforcing_ = false;
    turningBackOn_ = false;
    lowerCover();
  } else if (bridge_.endedForLockScreen()) {
    lowerCover();
  } else if (wasEnforcing_) {
    // It enforced, and stopped while the Shell runs: what it would hide is covered instead.
    raiseCover();
  }
  if (lastReported_ != now || (cover_ != nullptr) != lastCovering_) {
    lastReported_ = now;
    lastCovering_ = cover_ != nullptr;
    changed.emit();
  }
}

void GnomeExtensionKeeper::raiseCover() {
  if (cover_ || !hooks_.makeCover) {
    return;
  }
  cover_ = hooks_.makeCover();
  if (!cover_) {
    return;
  }
  const std::string appName = hooks_.coverAppName ? hooks_.coverAppName() : std::string();
  cover_->present(
      appName,
      [this] {
        if (hooks_.askToTurnOff) {
          hooks_.askToTurnOff();
        }
      },
      nullptr);
  cover_->update(
      tx("Quellmar’s GNOME Shell extension stopped, so Quellmar covers the screen until it runs "
         "again. To use your apps without it, turn protection off."),
      false);
}

void GnomeExtensionKeeper::lowerCover() {
  if (cover_) {
    std::exchange(cover_, nullptr)->dismiss();
  }
}

}  // namespace quellmar::gnome
