// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <xcb/xcb.h>

#include <QObject>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/AppLockTarget.h"
#include "util/Signal.h"
#include "x11/ClientWindowWatcher.h"
#include "x11/XcbConnection.h"

namespace quellmar {

class RunningApplicationController;

// Watches chosen running apps for the user minimizing one of their windows and reports each
// such minimize through `onMinimize`; the coordinator then relocks the app where its rule says so.
//
// On X11 there is no permission to ask for: what the detection needs is an EWMH window manager
// that marks minimized windows (WM_STATE Iconic with _NET_WM_STATE_HIDDEN). `isTrusted` says
// whether one runs. Registering a process means selecting property events on each of its managed
// windows; `registrationFailed` says that some watched app could not be found or none of its
// windows accepted the selection. Iconify requests Quellmar sent itself are never reported.
class AppWindowMonitor : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isTrusted READ isTrusted NOTIFY isTrustedChanged)
  Q_PROPERTY(bool registrationFailed READ registrationFailed NOTIFY registrationFailedChanged)

 public:
  using MinimizeAction = std::function<void(const AppLockTarget&)>;

  // `connection`, `windows` and `applications` must outlive the monitor.
  AppWindowMonitor(XcbConnection& connection, ClientWindowWatcher& windows,
                   RunningApplicationController& applications, MinimizeAction onMinimize,
                   QObject* parent = nullptr);
  ~AppWindowMonitor() override;

  bool isTrusted() const { return isTrusted_; }
  bool registrationFailed() const { return registrationFailed_; }

  // Makes the watched set equal to `targets` (when a process is named twice, the first wins).
  void watch(const std::vector<AppLockTarget>& targets);
  // Watches nothing.
  void stopAll();
  // Nothing can be granted on X11; this checks again for a window manager that reports
  // minimized windows, which is what the status view's button offers.
  void requestAccessibilityAccess();
  // Sets `isTrusted` from a fresh check; the status view calls it each time it is shown.
  void refreshTrust();

  const std::unordered_map<std::int32_t, AppLockTarget>& targets() const { return targets_; }
  // The processes that are registered, with the windows selected for each.
  const std::unordered_map<std::int32_t, std::unordered_set<xcb_window_t>>& observers() const {
    return observers_;
  }

 Q_SIGNALS:
  void isTrustedChanged(bool isTrusted);
  void registrationFailedChanged(bool registrationFailed);

 private:
  void setTrusted(bool trusted);
  void setRegistrationFailed(bool failed);
  // Selects events on the process's current windows; false when it has none that accepted.
  bool registerWindows(std::int32_t pid);
  void onMinimizeChanged(const ClientWindowWatcher::MinimizeChange& change);
  void onClientsChanged(const std::vector<xcb_window_t>& added,
                        const std::vector<xcb_window_t>& removed);

  XcbConnection& connection_;
  ClientWindowWatcher& windows_;
  RunningApplicationController& applications_;
  MinimizeAction onMinimize_;
  bool isTrusted_ = false;
  bool registrationFailed_ = false;
  std::unordered_map<std::int32_t, std::unordered_set<xcb_window_t>> observers_;
  std::unordered_map<std::int32_t, AppLockTarget> targets_;
  std::vector<Connection> connections_;
};

}  // namespace quellmar
