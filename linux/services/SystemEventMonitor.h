// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "tasks/TaskLoop.h"
#include "util/Signal.h"

namespace quellmar {

// Turns the session's "the user is away" and "the user is back" moments into plain signals:
// suspend and resume (logind), the login session losing or regaining the seat (logind's Active),
// the screen locking and unlocking (logind's LockedHint, the screensaver services), and changes
// of the screen configuration. All on the main thread.
class SystemEventMonitor final : public QObject {
  Q_OBJECT

 public:
  struct Options {
    // logind's id of this login session (XDG_SESSION_ID). When it names no session of ours, the
    // session is looked up by this process, then as logind's "auto" session.
    std::optional<QString> sessionId;
    // A burst of screen changes ends after this much quiet.
    double screenQuietSeconds = 1.0;
  };
  static Options optionsFromEnvironment();

  // While a copy of a SleepHold is alive, logind holds the suspend back (up to its own limit,
  // InhibitDelayMaxSec). The monitor drops its own copy right after willSleep's slots returned.
  using SleepHold = std::shared_ptr<const void>;

  SystemEventMonitor(QDBusConnection systemBus, QDBusConnection sessionBus, TaskLoop& loop,
                     Options options);
  ~SystemEventMonitor() override;
  SystemEventMonitor(const SystemEventMonitor&) = delete;
  SystemEventMonitor& operator=(const SystemEventMonitor&) = delete;

  // Subscribes to logind and the screensaver services and takes the sleep inhibitor. Connect the
  // signals first.
  void start();
  // Follows the application's screens: added, removed, or a geometry change.
  void watchScreens();
  // One change of the screen configuration. The first change of a burst is reported at once;
  // if more follow before the quiet time ends, one more report comes when it ends.
  void noteScreenChange();

  Signal<SleepHold> willSleep;
  Signal<> didWake;
  Signal<> sessionDidResignActive;
  Signal<> sessionDidBecomeActive;
  Signal<> screenLocked;
  Signal<> screenUnlocked;
  Signal<> screenParametersChanged;

  bool holdsSleepInhibitor() const { return inhibitor_ != nullptr; }
  // The logind session object followed, once found.
  const std::optional<QString>& sessionPath() const { return sessionPath_; }

 private Q_SLOTS:
  void onPrepareForSleep(bool starting);
  void onSessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                  const QStringList& invalidated);
  void onSessionLockRequested();
  void onScreenSaverActiveChanged(bool active);

 private:
  void acquireInhibitor();
  void resolveSession(QStringList candidates);
  void trySessionPath(const QString& path, QStringList remaining);
  void followSession(const QString& path, const QVariantMap& properties);
  void applySessionProperties(const QVariantMap& properties);
  void rereadSessionProperties(const QStringList& names);
  void endScreenQuiet();

  QDBusConnection systemBus_;
  QDBusConnection sessionBus_;
  TaskLoop& loop_;
  Options options_;
  bool started_ = false;
  bool sleeping_ = false;
  bool inhibitorRequested_ = false;
  std::shared_ptr<const void> inhibitor_;
  std::optional<QString> sessionPath_;
  std::optional<bool> sessionActive_;
  std::optional<bool> sessionLocked_;
  std::optional<TaskLoop::TimerId> screenQuietTimer_;
  bool screenChangedDuringQuiet_ = false;
};

}  // namespace quellmar
