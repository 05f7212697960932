// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "util/Signal.h"

namespace quellmar {

class ShellBridge;
class ShieldPresenting;

namespace gnome {

class GnomeShellExtensions;

// How far Quellmar's GNOME Shell extension is from keeping locked apps minimized. Only
// `enforcing` protects anything: the extension runs, answers on the bridge and has taken
// Quellmar's list of locked apps.
enum class Enforcement {
  noShell,       // no GNOME Shell owns its name on the session bus
  notRunning,    // the Shell runs without the extension (not installed, off, failed, not yet)
  switchedOff,   // switched off while protecting; Quellmar is turning it back on
  awaitingList,  // said hello, has not yet taken Quellmar's list
  enforcing,
};

// Keeps the extension enforcing, and says when it is not. The Shell's word that the extension
// stopped (its ExtensionStateChanged, or the global switch) ends the bridge's session at once,
// so the status follows within the signal's trip, not the bridge's stale time. Switched off
// while protecting, the extension is turned back on through the Shell's Extensions interface at
// once; and whenever it stops enforcing while protecting (switched off, failed, or gone quiet
// while the Shell runs), Quellmar's own shield windows cover every screen until it enforces
// again. The Shell's lock screen, which disables every extension and hides every window
// itself, is told apart by the extension's farewell and left alone. Main thread only.
class GnomeExtensionKeeper {
 public:
  struct Hooks {
    // Protection is on with at least one protected app.
    std::function<bool()> isProtecting;
    // Quellmar's own full-screen shield, which needs no extension.
    std::function<std::shared_ptr<ShieldPresenting>()> makeCover;
    // The app the cover names: a protected one, a running one where there is one.
    std::function<std::string()> coverAppName;
    // The cover's unlock button: the owner is asked to turn protection off, the one way to use
    // the apps while the extension cannot enforce.
    std::function<void()> askToTurnOff;
  };

  // `bridge` and `extensions` must outlive the keeper.
  GnomeExtensionKeeper(ShellBridge& bridge, GnomeShellExtensions& extensions, Hooks hooks);
  ~GnomeExtensionKeeper();
  GnomeExtensionKeeper(const GnomeExtensionKeeper&) = delete;
  GnomeExtensionKeeper& operator=(const GnomeExtensionKeeper&) = delete;

  Enforcement enforcement() const;
  bool isCovering() const { return cover_ != nullptr; }
  // Protection was turned on or off, or the protected apps changed.
  void protectionChanged();

  // enforcement() or isCovering() may have changed.
  Signal<> changed;

 private:
  void onExtensionStatus();
  void judge();
  void raiseCover();
  void lowerCover();

  ShellBridge& bridge_;
  GnomeShellExtensions& extensions_;
  Hooks hooks_;
  std::shared_ptr<ShieldPresenting> cover_;
  // The Shell last said the extension runs.
  bool shellSaidEnabled_ = false;
  // Quellmar asked the Shell to turn the extension back on and it has not enforced since.
  bool turningBackOn_ = false;
  bool wasEnforcing_ = false;
  std::optional<Enforcement> lastReported_;
  bool lastCovering_ = false;
  std::optional<Connection> bridgeChanged_;
  std::optional<QMetaObject::Connection> statusChanged_;
};

}  // namespace gnome
}  // namespace quellmar
