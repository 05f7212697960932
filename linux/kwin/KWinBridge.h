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

#include "kwin/KWinReport.h"
#include "tasks/Task.h"
#include "tasks/TaskLoop.h"
#include "util/Signal.h"

class QDBusServiceWatcher;

namespace quellmar {

// Quellmar's end of the bridge to its KWin script (KWinBridgeProtocol.h): the D-Bus object the
// script calls, the check that each call comes from the connection owning org.kde.KWin, the
// checks of every report, the queue of commands the script polls for, and the answers Quellmar
// waits on. Main thread only.
class KWinBridge final : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "io.quellmar.KWinBridge1")

 public:
  struct Timing {
    int heartbeatMs;
    int staleMs;
    // How long a minimize or an activation may take before it counts as failed.
    int commandDeadlineMs = 500;
    // A script that misbehaves is loaded again at most this often.
    int reloadGapMs = 1000;
  };

  // `connection` carries Quellmar's bus name; `loop` must outlive the bridge.
  KWinBridge(QDBusConnection connection, TaskLoop& loop, Timing timing = defaultTiming(),
             QObject* parent = nullptr);
  ~KWinBridge() override;
  static Timing defaultTiming();

  // Exports the object and starts following the owner of org.kde.KWin. False when the path is
  // taken on this connection.
  bool publish();

  // The unique name that owns org.kde.KWin now, if any.
  const std::optional<QString>& kwinOwner() const;
  // A script said hello from KWin's connection and has not been replaced or refused since.
  bool isScriptConnected() const;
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
  // A bare round trip to the script and back, in milliseconds; none when it did not answer.
  Task<std::optional<double>> echo();
  // Queues a command that is answered by "done", for callers that cannot wait (none when there
  // is no script): the answer arrives through `onDone`, false at the deadline.
  std::optional<std::int64_t> sendDoneCommand(QJsonObject command,
                                              std::function<void(bool)> onDone);

  // The script's window events, in order, once each report passed every check.
  Signal<const KWinReport&> reported;
  // A new script said hello (at start, after a reload, after KWin restarted).
  Signal<> scriptStarted;
  // The script should be loaded (again): KWin appeared, or the script stopped polling or sent
  // something it must not.
  Signal<> scriptWanted;
  // KWin's owner, isScriptConnected() or acknowledgedGeneration() may have changed.
  Signal<> connectionChanged;

 public Q_SLOTS:
  // Called by the script only (see KWinBridgeProtocol.h).
  void Report(const QString& event);
  QString Next(const QString& cursor);

 public:
  struct State;

 private:
  bool callerIsKWin(const char* method);
  void refuse(const char* why);
  void onKWinOwner(const QString& owner);

  QDBusConnection connection_;
  std::shared_ptr<State> state_;
  QDBusServiceWatcher* watcher_ = nullptr;
};

}  // namespace quellmar
