// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11/X11ShellVeil.h"

#include <unistd.h>

#include "bridge/ShellBridge.h"
#include "bridge/ShellWorkspace.h"
#include "gnome/GnomeBridgeProtocol.h"
#include "kwin/KWinBridge.h"
#include "kwin/KWinScriptLoader.h"
#include "process/DesktopEntryIndex.h"
#include "text/Translation.h"

namespace quellmar {
namespace {

std::unique_ptr<ShellBridge> makeBridge(DesktopSession::ShellVeil shell, QDBusConnection bus,
                                        TaskLoop& loop) {
  if (shell == DesktopSession::ShellVeil::kwin) {
    return std::make_unique<KWinBridge>(bus, loop);
  }
  auto timing = ShellBridge::defaultTiming();
  timing.commandDeadlineMs = gnomebridge::kCommandDeadlineMs;
  return std::make_unique<ShellBridge>(
      ShellBridge::Endpoint{QString::fromLatin1(gnomebridge::kShellService),
                            QString::fromLatin1(gnomebridge::kObjectPath),
                            QString::fromLatin1(gnomebridge::kInterface),
                            QStringLiteral("GNOME Shell")},
      bus, loop, timing);
}

}  // namespace

std::unique_ptr<X11ShellVeil> X11ShellVeil::create(DesktopSession::ShellVeil shell,
                                                   QDBusConnection sessionBus, TaskLoop& loop,
                                                   BackendIdentity identity) {
  if (shell == DesktopSession::ShellVeil::none || !sessionBus.isConnected()) {
    return nullptr;
  }
  std::unique_ptr<X11ShellVeil> veil(
      new X11ShellVeil(shell, sessionBus, loop, std::move(identity)));
  if (!veil->bridge_->publish()) {
    return nullptr;
  }
  return veil;
}

X11ShellVeil::X11ShellVeil(DesktopSession::ShellVeil shell, QDBusConnection sessionBus,
                           TaskLoop& loop, BackendIdentity identity)
    : shell_(shell),
      entries_(std::make_shared<DesktopEntryIndex>(DesktopEntryIndex::load())),
      bridge_(makeBridge(shell, sessionBus, loop)) {
  auto entries = entries_;
  // The shell names windows by its own idea of their app; the list carries Quellmar's name and,
  // where they differ, the shell's too. An X11 window is what the backend says it is, and
  // nothing where the backend hides nothing of it.
  auto targetOf = identity.targetOf;
  auto identify = [entries, targetOf](const BridgeWindow& window) -> std::optional<std::string> {
    if (window.x11Window != 0 && targetOf) {
      if (window.processIdentifier <= 0) {
        return std::nullopt;
      }
      auto target = targetOf(window.processIdentifier);
      return target ? std::optional<std::string>(target->bundleIdentifier) : std::nullopt;
    }
    return entries->entryForShellWindow(window.desktopFile, window.processIdentifier);
  };
  workspace_ =
      std::make_unique<ShellWorkspace>(*bridge_, loop, static_cast<std::int32_t>(::getpid()),
                                       identify, ShellWorkspace::Role::veilOnly);
  // The WM_CLASS names of the protected apps let the shell's code veil a new window in the
  // handler that sees it, before Quellmar has heard of it.
  workspace_->setX11Identity(
      {std::move(identity.processOf),
       [entries](const std::string& id) { return entries->x11ClassNames(id); },
       // Only KWin 6 needs to be told which of its windows are X11 ones.
       shell == DesktopSession::ShellVeil::kwin ? std::move(identity.clientWindows) : nullptr});
  if (shell == DesktopSession::ShellVeil::kwin) {
    // The bridge made for KWin is a KWinBridge: the loader follows it as on Wayland (a copy
    // under the name not in use, the others retired once it enforces).
    loader_ =
        std::make_unique<KWinScriptLoader>(sessionBus, KWinScriptLoader::installedScript(), loop);
    loader_->follow(static_cast<KWinBridge&>(*bridge_));
  }
  connections_.push_back(bridge_->connectionChanged.connect([this] { changed.emit(); }));
  connections_.push_back(bridge_->requested.connect([this](const BridgeReport& report) {
    if (report.kind == BridgeReport::Kind::menu) {
      menuRowRequested.emit(report.name);
    }
  }));
}

X11ShellVeil::~X11ShellVeil() {
  connections_.clear();
  if (loader_) {
    loader_->unload();
  }
}

void X11ShellVeil::setLockedApplications(const LockedApplications& locked) {
  workspace_->setLockedApplications(locked);
}

std::optional<std::string> X11ShellVeil::problem() const {
  // Veiled once the shell's code has a list in force; before that it veils what the saved
  // settings protect (GNOME) or nothing (KWin), and the status does not claim more.
  if (bridge_->isScriptConnected() && bridge_->acknowledgedGeneration() > 0) {
    return std::nullopt;
  }
  if (shell_ == DesktopSession::ShellVeil::kwin) {
    return tx(
        "Protection is partly on: apps are hidden, but KWin’s overview and switchers can "
        "show locked apps, because Quellmar’s KWin script is not running");
  }
  return tx(
      "Protection is partly on: apps are hidden, but the Activities overview and the "
      "switchers can show locked apps, because Quellmar’s GNOME Shell extension is not "
      "running");
}

Task<bool> X11ShellVeil::standDownForQuit() {
  if (shell_ != DesktopSession::ShellVeil::gnomeShell) {
    // KWin's veils are lifted as the script is taken out, when Quellmar ends.
    co_return true;
  }
  co_return co_await bridge_->standDown(gnomebridge::kStandDownDeadlineMs);
}

}  // namespace quellmar
