// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "bridge/BridgeReport.h"
#include "tasks/Task.h"
#include "tasks/TaskLoop.h"
#include "util/Signal.h"

class QDBusServiceWatcher;

namespace quellmar {

// Quellmar's end of the bridge to its code inside the desktop shell (ShellBridgeProtocol.h): the
// D-Bus object that code calls, the check that each call comes from the connection owning the
// shell's well-known name, the checks of every report, the queue of commands the shell polls for,
// and the answers Quellmar waits on. The same for KWin and GNOME Shell; only the endpoint
// differs. Main thread only.
class ShellBridge : public QObject, protected QDBusContext {
  Q_OBJECT
  // The interface actually served is the endpoint's (publish registers the object under it).
  Q_CLASSINFO("D-Bus Interface", "io.quellmar.ShellBridge1")

 public:
  // Where the shell finds Quellmar, and whose calls count.
  struct Endpoint {
    QString shellService;  // the well-known name whose owner alone may call
    QString objectPath;
    QString interface;
    QString shellName;  // for the log: "KWin", "GNOME Shell"
  };

  struct Timing {
    int heartbeatMs;
    int staleMs;
    // How long a minimize or an activation may take before it counts as failed.
    int commandDeadlineMs = 500;
    // A script that misbehaves is loaded again at most this often.
    int reloadGapMs = 1000;
    // How long a script asked for may take to say hello before it is asked for again.
    int loadMs = 5000;
    // How long a script may take to acknowledge a list before it counts as holding an old one.
    int acknowledgeMs = 2000;
    // How long an activation may take before it counts as failed: the owner's yes waits on it,
    // and a busy compositor takes its time to make a window active (the script itself waits for
    // that). It answers as soon as the window is active, so only a failure waits this long; a
    // minimize keeps the shorter deadline, since what it did not hide is covered after it.
    int activationDeadlineMs = 2000;
  };

  // `connection` carries Quellmar's bus name; `loop` must outlive the bridge.
  ShellBridge(Endpoint endpoint, QDBusConnection connection, TaskLoop& loop,
              Timing timing = defaultTiming(), QObject* parent = nullptr);
  ~ShellBridge() override;
  static Timing defaultTiming();

  // Exports the object and starts following the owner of the shell's name. False when the path is
  // taken on this connection.
  bool publish();

  // The unique name that owns the shell's name now, if any.
  const std::optional<QString>& shellOwner() const;
  const std::optional<QString>& kwinOwner() const { return shellOwner(); }
  // The shell's code said hello from the shell's connection and has not been replaced or refused
  // since.
  bool isScriptConnected() const;
  // The shell's code ended its last session with a "bye" for the shell's lock screen, and none
  // has started since.
  bool endedForLockScreen() const;
  // The newest "state" generation the script has acknowledged; 0 before any.
  std::int64_t acknowledgedGeneration() const;
  // The generation of the newest state pushed; equal to acknowledgedGeneration() once in force.
  std::int64_t pushedGeneration() const;

  // Queues a "state" command with `fields` (protected, unlocked, quellmarPid, agentPids); the
  // newest one is sent again to every new script. Answers its generation.
  std::int64_t pushState(QJsonObject fields);
  // The script minimizes every window of the process; true once it reports all of them
  // minimized within the deadline.
  Task<bool> minimize(std::int32_t processIdentifier, std::string desktopFile);
  // The script brings the process's latest window back and makes it active; true when it did.
  Task<bool> activate(std::int32_t processIdentifier, std::string desktopFile);
  void setShield(bool up);
  // The shell says its code no longer runs (GNOME's ExtensionStateChanged): the session ends
  // now, not when the missing poll is noticed.
  void endSession();
  // A bare round trip to the script and back, in milliseconds; none when it did not answer.
  Task<std::optional<double>> echo();
  // Any command that is answered by "done": true when the shell reports it carried it out.
  Task<bool> command(QJsonObject command);
  // Queues a command that is answered by "done", for callers that cannot wait (none when there
  // is no script): the answer arrives through `onDone`, false at the deadline (the command
  // deadline unless `deadlineMs` says otherwise).
  std::optional<std::int64_t> sendDoneCommand(QJsonObject command, std::function<void(bool)> onDone,
                                              std::optional<int> deadlineMs = std::nullopt);
  // The owner quit Quellmar: the script stops enforcing and stays so after Quellmar is gone
  // ("standDown"). True once it says so within `deadlineMs`. From then on no state is sent, not
  // even to a new script, so nothing re-arms it on the way out.
  Task<bool> standDown(int deadlineMs);

  // The shell's window events, in order, once each report passed every check.
  Signal<const BridgeReport&> reported;
  // What the shell's code asks of Quellmar for the person ("action", "menu"), once checked.
  Signal<const BridgeReport&> requested;
  // A new script said hello (at start, after a reload, after the shell restarted).
  Signal<> scriptStarted;
  // The shell's code is gone: it stopped polling, sent something it must not, or the shell left.
  Signal<> scriptStopped;
  // The script should be loaded (again): the shell appeared, or the script stopped polling or
  // sent something it must not.
  Signal<> scriptWanted;
  // The shell's owner, isScriptConnected() or acknowledgedGeneration() may have changed.
  Signal<> connectionChanged;

 public Q_SLOTS:
  // Called by the shell's code only (see ShellBridgeProtocol.h).
  void Report(const QString& event);
  QString Next(const QString& cursor);

 public:
  struct State;

 private:
  bool callerIsShell(const char* method);
  void refuse(const char* why);
  // A report of a session other than the live one is refused on its own; true when it was.
  bool refuseForeignSession(const std::optional<std::string>& session);
  void onShellOwner(const QString& owner);

  Endpoint endpoint_;
  QDBusConnection connection_;
  std::shared_ptr<State> state_;
  QDBusServiceWatcher* watcher_ = nullptr;
};

}  // namespace quellmar
