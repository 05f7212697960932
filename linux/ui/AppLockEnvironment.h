// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "coordinator/AppLockCoordinator.h"
#include "settings/ProtectionConfiguration.h"
#include "tasks/TaskLoop.h"
#include "util/Signal.h"

namespace quellmar::ui {

// What the window monitor says about minimize detection, for the short notice on the
// Lock on Every Return card.
struct MinimizeCoverage {
  bool isTrusted = false;
  bool registrationFailed = false;
};

// Everything the App Lock page, the picker and the guide use from the running program. The main
// window fills it from the runtime; tests fill it with fakes. Views only read through it and call
// operations; they never assign another object's published state.
struct AppLockEnvironment {
  std::shared_ptr<AppLockCoordinator> coordinator;
  TaskLoop* loop = nullptr;
  // The coordinator's clock (seconds of uptime), for access labels.
  std::function<double()> uptime;
  // The catalog's icon for an app; a null icon when it has none.
  std::function<QIcon(const std::string& bundleIdentifier)> appIcon;
  // Calls `redraw` whenever the catalog has read the installed apps again (an app installed or
  // removed, so appIcon may answer differently), for as long as the returned connection is kept.
  std::function<Connection(std::function<void()> redraw)> observeAppIcons;
  // The window monitor's status view, for the Behavior tab and the Privacy sheet.
  std::function<QWidget*(bool stricterSession)> makeMonitoringStatus;
  // Refreshes the monitor's trust from the system and reports what the notice needs.
  std::function<MinimizeCoverage()> minimizeCoverage;
  // Calls `redraw` whenever the monitor's state behind the notice changes, for as long as the
  // returned connection is kept.
  std::function<Connection(std::function<void()> redraw)> observeMinimizeCoverage;
  // Why protection that is on enforces nothing right now (said in place of "Protection is on"),
  // or none; follows observeMinimizeCoverage. Unset where the monitor always enforces.
  std::function<std::optional<QString>()> enforcementProblem;
  // Presents the app picker as a modal sheet over `parent`; `add` receives its result.
  std::function<void(QWidget* parent, std::vector<std::string> existingIDs,
                     std::function<void(std::vector<ProtectedApp>)> add)>
      presentPicker;
  // Why Quellmar never locks this app (a terminal, a polkit agent…), or none; a settings file
  // may still list one from before it was refused.
  std::function<std::optional<QString>(const std::string& bundleIdentifier)> neverLockedNote;
};

// The three actions the main window hands the App Lock page, and its start-up error.
struct AppLockActions {
  std::optional<std::string> configurationError;
  std::function<void(const std::string& bundleIdentifier)> openApp;
  std::function<void(bool on)> setProtection;
  std::function<void()> revealSettings;
};

}  // namespace quellmar::ui
