// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "util/Signal.h"

namespace quellmar {

// Keeps what a locked app writes in a notification off the screen, on desktops whose notification
// server Quellmar has no part in (Plasma, and the daemons of X11 window managers). A monitor
// connection to the session bus sees every org.freedesktop.Notifications.Notify and the ids the
// server answers with; when the caller belongs to a locked app, that notification is closed at
// once and a neutral one ("Mail · New notification", no body, the app's icon) takes its place.
// The sender's identity comes from the bus (its process identifier), never from what the
// notification says about itself. A notification an app updates through replaces_id while locked
// is answered with an id like any other and is closed the same way, and one still open when its
// app locks comes down then.
//
// The monitor only watches: everything it does goes through a second, ordinary connection, whose
// own notifications (the neutral ones) are never touched, nor are those of this process. A bus
// that refuses to make Quellmar a monitor leaves notifications as they are and says so through
// isWatching(); nothing else depends on it.
class LockedNotificationGuard {
 public:
  // The desktop-file ID of the locked app process `pid` belongs to, or none when the process is
  // not known or its app is not locked now. Asked on the main thread, once per notification.
  using LockedAppOfProcess = std::function<std::optional<std::string>(std::int32_t pid)>;

  // `busAddress`: the session bus's address; empty for the session's own.
  LockedNotificationGuard(LockedAppOfProcess lockedAppOf, std::string busAddress = {},
                          std::int32_t ownProcessIdentifier = 0);
  ~LockedNotificationGuard();
  LockedNotificationGuard(const LockedNotificationGuard&) = delete;
  LockedNotificationGuard& operator=(const LockedNotificationGuard&) = delete;

  // The set of locked apps changed: a notification an app sent while it was not locked, still
  // open when it locks, is taken down and a neutral one takes its place.
  void lockedAppsChanged();

  // The bus accepted the monitor: notifications of locked apps are being replaced.
  bool isWatching() const;
  // isWatching() changed, or the bus refused (then it stays false).
  Signal<> watchingChanged;

  // The neutral summary that stands in for a locked app's notification.
  static QString neutralSummary(const QString& appName);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quellmar
