// SPDX-License-Identifier: GPL-3.0-or-later
#include "bridge/ShellBridge.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTextStream>
#include <chrono>
#include <set>
#include <unordered_map>
#include <vector>

#include "bridge/ShellBridgeProtocol.h"
#include "tasks/Completion.h"

namespace quellmar {

// Kept behind a shared_ptr: timer callbacks and pending completions hold only weak_ptrs, so one
// that fires after the bridge is gone finds nothing and returns.
struct ShellBridge::State {
  TaskLoop* loop = nullptr;
  Timing timing{};
  QDBusConnection connection;
  std::optional<QString> shellOwner;
  // The script's session and the sequence number its next report must carry.
  std::optional<std::string> session;
  // hello carries sequence 0; each later report must carry exactly this number, which then
  // advances by one.
  std::int64_t expectedSequence = 0;
  // Starts at 1, matching BridgeReport's rule that serials are positive; it is never reset, so
  // serials stay unique across sessions.
  std::int64_t nextSerial = 1;
  // Commands sent or waiting to be sent, until the script's cursor passes them.
  std::vector<QJsonObject> queue;
  // The one Next call whose reply is delayed; at most one is held at a time.
  std::optional<QDBusMessage> heldPoll;
  std::optional<TaskLoop::TimerId> heartbeat;
  std::optional<TaskLoop::TimerId> stale;
  // Runs while a pushed state is not yet acknowledged.
  std::optional<TaskLoop::TimerId> unacknowledged;
  // pushedGeneration counts every pushState. acknowledgedGeneration is the highest ack within the
  // current session and is reset to 0 by closeSession, so a new script must acknowledge again.
  std::int64_t pushedGeneration = 0;
  std::int64_t acknowledgedGeneration = 0;
  std::optional<QJsonObject> lastState;
  bool stoodDown = false;
  bool endedForLockScreen = false;
  // Each waiter is settled once: by its done report, by its deadline timer, or with false by
  // closeSession. Every path erases the entry before calling it.
  std::unordered_map<std::int64_t, std::function<void(bool)>> waitingDone;
  std::unordered_map<std::int64_t, std::function<void(std::optional<double>)>> waitingEcho;
  // Used only so that each sender or session is logged once.
  std::set<QString> impostorsLogged;
  std::set<std::string> foreignSessionsLogged;
  // Loop time of the last request for the script, used to space out requests that are not forced.
  std::optional<double> lastWanted;
  ShellBridge* owner = nullptr;

  explicit State(QDBusConnection c) : connection(std::move(c)) {}

  static QString commandsJson(const std::vector<QJsonObject>& commands) {
    QJsonArray list;
    for (const auto& command : commands) {
      list.append(command);
    }
    // For example {"v":<version>,"commands":[…]} in compact form; each command keeps the serial
    // stamped on it by enqueue.
    QJsonObject reply{{QStringLiteral("v"), shellbridge::kVersion},
                      {QStringLiteral("commands"), list}};
    return QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact));
  }

  void cancelTimer(std::optional<TaskLoop::TimerId>& timer) {
    if (timer) {
      loop->cancelTimer(*timer);
      timer.reset();
    }
  }

  // A script that does not poll again within the stale time (or say hello within the load
  // time) is loaded again.
  void expectPoll(const std::weak_ptr<State>& weak, std::optional<int> withinMs = std::nullopt) {
    cancelTimer(stale);
    // TaskLoop times are in seconds, hence ms/1000. On expiry the session is dropped and a reload
    // is forced, past the reload gap.
    stale = loop->startTimer(withinMs.value_or(timing.staleMs) / 1000.0, [weak] {
      if (auto self = weak.lock()) {
        self->stale.reset();
        self->closeSession();
        self->wantScript(true);
      }
    });
  }

  // A script that holds an older list than the one pushed is not enforcing Quellmar's list: if it
  // has not acknowledged the newest in time, it is loaded again.
  void expectAcknowledgement(const std::weak_ptr<State>& weak) {
    // Only one acknowledgement timer runs, so later pushes do not extend it. A push at 0 s and
    // another at 1 s both must be acknowledged within acknowledgeMs of 0 s.
    if (unacknowledged || !session) {
      return;
    }
    unacknowledged = loop->startTimer(timing.acknowledgeMs / 1000.0, [weak] {
      auto self = weak.lock();
      if (!self) {
        return;
      }
      self->unacknowledged.reset();
      if (self->session && self->acknowledgedGeneration < self->pushedGeneration) {
        QTextStream(stderr) << "quellmar: the shell's code did not acknowledge the locked apps\n";
        self->closeSession();
        self->wantScript(true);
      }
    });
  }

  // Replies with the whole queue, possibly empty. Commands stay queued until a cursor passes them,
  // so a reply that never arrives is sent again on the next poll.
  void answerHeldPoll() {
    cancelTimer(heartbeat);
    if (!heldPoll) {
      return;
    }
    connection.send(heldPoll->createReply(commandsJson(queue)));
    heldPoll.reset();
  }

  std::int64_t enqueue(QJsonObject command) {
    const std::int64_t serial = nextSerial++;
    command.insert(QStringLiteral("serial"), static_cast<double>(serial));
    queue.push_back(std::move(command));
    // Answering the held poll at once delivers the command without waiting for the heartbeat.
    answerHeldPoll();
    return serial;
  }

  // Everything that waits on the old script learns that it will not answer.
  void closeSession() {
    // The session and queue are cleared first, so a held poll gets an empty list. The waiter maps
    // are swapped out before any callback runs, and since the session is gone a callback that
    // sends again only gets none.
    const bool wasOpen = session.has_value();
    session.reset();
    queue.clear();
    acknowledgedGeneration = 0;
    cancelTimer(unacknowledged);
    answerHeldPoll();
    for (auto& [serial, done] : std::exchange(waitingDone, {})) {
      done(false);
    }
    for (auto& [serial, echo] : std::exchange(waitingEcho, {})) {
      echo(std::nullopt);
    }
    // scriptStopped fires only when a session was actually open; connectionChanged fires on every
    // call.
    if (wasOpen && owner) {
      owner->scriptStopped.emit();
    }
    if (owner) {
      owner->connectionChanged.emit();
    }
  }

  void wantScript(bool force) {
    const double now = loop->now();
    // Given a gap of g ms, a request that is not forced and comes less than g after the last one
    // only rearms the stale timer, which forces the reload when it fires.
    if (!force && lastWanted && now - *lastWanted < timing.reloadGapMs / 1000.0) {
      // Not again so soon; the stale timer loads it when the gap has passed.
      expectPoll(owner->state_);
      return;
    }
    lastWanted = now;
    // With no shell on the bus the time is still recorded but nothing is emitted; onShellOwner
    // forces a request once a shell appears.
    if (!shellOwner) {
      return;
    }
    // The script has loadMs to say hello and poll; otherwise the stale timer closes the session
    // and forces another load.
    expectPoll(owner->state_, timing.loadMs);
    owner->scriptWanted.emit();
  }
};

ShellBridge::Timing ShellBridge::defaultTiming() {
  return Timing{shellbridge::kHeartbeatMs, shellbridge::kStaleMs,      500, 1000,
                shellbridge::kLoadMs,      shellbridge::kAcknowledgeMs};
}

ShellBridge::ShellBridge(Endpoint endpoint, QDBusConnection connection, TaskLoop& loop,
                         Timing timing, QObject* parent)
    : QObject(parent),
      endpoint_(std::move(endpoint)),
      connection_(connection),
      state_(std::make_shared<State>(connection)) {
  state_->loop = &loop;
  state_->timing = timing;
  state_->owner = this;
}

// Timers are cancelled, and closeSession settles every waiter with false and emits while owner is
// still set. owner is then cleared, so awaitDone refuses to send anything after this point.
ShellBridge::~ShellBridge() {
  state_->cancelTimer(state_->heartbeat);
  state_->cancelTimer(state_->stale);
  state_->cancelTimer(state_->unacknowledged);
  state_->closeSession();
  state_->owner = nullptr;
  connection_.unregisterObject(endpoint_.objectPath);
}

bool ShellBridge::publish() {
  // Exports this object's slots (Report and Next) at the endpoint's path. Without them the shell
  // has nothing to call, so false is returned.
  if (!connection_.registerObject(endpoint_.objectPath, endpoint_.interface, this,
                                  QDBusConnection::ExportAllSlots)) {
    return false;
  }
  const QString shell = endpoint_.shellService;
  watcher_ =
      new QDBusServiceWatcher(shell, connection_, QDBusServiceWatcher::WatchForOwnerChange, this);
  connect(
      watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
      [this](const QString&, const QString&, const QString& newOwner) { onShellOwner(newOwner); });
  // The owner now, without waiting on the bus daemon.
  auto* call = new QDBusPendingCallWatcher(
      connection_.interface()->asyncCall(QStringLiteral("GetNameOwner"), shell), this);
  connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* self) {
    self->deleteLater();
    QDBusPendingReply<QString> reply = *self;
    // The owner reply is used only if the watcher has not already reported an owner, so a late
    // GetNameOwner answer cannot override a newer change.
    if (!reply.isError() && !state_->shellOwner) {
      onShellOwner(reply.value());
    }
  });
  return true;
}

void ShellBridge::onShellOwner(const QString& owner) {
  // An empty name means the shell left the bus; it is held as none.
  const std::optional<QString> next =
      owner.isEmpty() ? std::nullopt : std::optional<QString>(owner);
  if (next == state_->shellOwner) {
    return;
  }
  // Whatever the old shell's code said no longer counts; a new shell gets the script again.
  state_->shellOwner = next;
  // The stale timer is cancelled after closing. With no shell, nothing reloads until an owner
  // appears; with one, wantScript sets its own load timer.
  state_->closeSession();
  state_->cancelTimer(state_->stale);
  if (next) {
    state_->wantScript(true);
  }
}

const std::optional<QString>& ShellBridge::shellOwner() const {
  return state_->shellOwner;
}

bool ShellBridge::isScriptConnected() const {
  return state_->session.has_value();
}

bool ShellBridge::endedForLockScreen() const {
  // True only while no session is open and the last one ended with a bye whose lockScreen was
  // true.
  return !state_->session && state_->endedForLockScreen;
}

void ShellBridge::endSession() {
  if (state_->session) {
    state_->endedForLockScreen = false;
    // Unlike a stale or refused session, no reload is scheduled here; the script's next poll is
    // refused as an unknown session.
    state_->cancelTimer(state_->stale);
    state_->closeSession();
  }
}

std::int64_t ShellBridge::acknowledgedGeneration() const {
  return state_->acknowledgedGeneration;
}

std::int64_t ShellBridge::pushedGeneration() const {
  return state_->pushedGeneration;
}

bool ShellBridge::callerIsShell(const char* method) {
  // Calls made directly in-process count as not from the shell. Over D-Bus, the sender's unique
  // name must equal the shell service's current owner; anyone else gets a Refused error.
  if (!calledFromDBus()) {
    return false;
  }
  const QString sender = message().service();
  if (state_->shellOwner && sender == *state_->shellOwner) {
    return true;
  }
  if (state_->impostorsLogged.insert(sender).second) {
    QTextStream(stderr) << "quellmar: ignored a " << endpoint_.shellName << " bridge call ("
                        << method << ") from " << sender << ", which is not " << endpoint_.shellName
                        << '\n';
  }
  sendErrorReply(endpoint_.interface + QStringLiteral(".Refused"),
                 QStringLiteral("Only %1 may call this.").arg(endpoint_.shellName));
  return false;
}

void ShellBridge::refuse(const char* why) {
  QTextStream(stderr) << "quellmar: refused a report from " << endpoint_.shellName << ": " << why
                      << '\n';
  if (calledFromDBus()) {
    sendErrorReply(endpoint_.interface + QStringLiteral(".Refused"), QString::fromLatin1(why));
  }
  // A script that says what it must not is not trusted further: it is loaded afresh.
  state_->closeSession();
  // wantScript(false), so a script that keeps misbehaving is reloaded at most once per reload gap.
  state_->wantScript(false);
}

bool ShellBridge::refuseForeignSession(const std::optional<std::string>& session) {
  State& s = *state_;
  // A report without a session, or from the open one, is not foreign. With no open session, any
  // report naming a session is refused here and nothing is closed.
  if (!session || (s.session && *session == *s.session)) {
    return false;
  }
  // A copy an earlier Quellmar left running goes on reporting until it is taken out; what it says
  // does not count, and it does not end the live session.
  if (s.foreignSessionsLogged.insert(*session).second) {
    QTextStream(stderr) << "quellmar: ignored reports of an earlier " << endpoint_.shellName
                        << " session\n";
  }
  sendErrorReply(endpoint_.interface + QStringLiteral(".Refused"),
                 QStringLiteral("Unknown session."));
  return true;
}

void ShellBridge::Report(const QString& event) {
  if (!callerIsShell("Report")) {
    return;
  }
  const auto report = BridgeReport::parse(event);
  if (!report) {
    // A malformed report that still names another session is only ignored; otherwise the live
    // session is closed and the script reloaded.
    if (!refuseForeignSession(BridgeReport::sessionOf(event))) {
      refuse("malformed");
    }
    return;
  }
  State& s = *state_;
  if (report->kind != BridgeReport::Kind::hello && refuseForeignSession(report->session)) {
    return;
  }
  // hello must carry sequence 0. It replaces any open session, clears the lock-screen flag and
  // resends the last pushed state unless the bridge stood down, so a reloaded script enforces the
  // current list.
  if (report->kind == BridgeReport::Kind::hello) {
    if (report->sequence != 0) {
      refuse("hello out of sequence");
      return;
    }
    s.closeSession();
    s.session = report->session;
    s.endedForLockScreen = false;
    s.expectedSequence = 1;
    if (s.lastState && !s.stoodDown) {
      s.enqueue(*s.lastState);
      s.expectAcknowledgement(state_);
    }
    s.expectPoll(state_);
    scriptStarted.emit();
    connectionChanged.emit();
    return;
  }
  // Reports must be strictly consecutive: after hello (0) come 1, 2, 3. A skipped or repeated
  // number, or a session other than the open one, refuses and reloads.
  if (!s.session || report->session != *s.session || report->sequence != s.expectedSequence) {
    refuse("out of sequence");
    return;
  }
  ++s.expectedSequence;
  switch (report->kind) {
    case BridgeReport::Kind::ack:
      // An ack beyond anything pushed is refused. max keeps a late, older ack from lowering the
      // acknowledged generation, and the timer stops only once it has caught up.
      if (report->generation > s.pushedGeneration) {
        refuse("acknowledged a state never sent");
        return;
      }
      s.acknowledgedGeneration = std::max(s.acknowledgedGeneration, report->generation);
      if (s.acknowledgedGeneration >= s.pushedGeneration) {
        s.cancelTimer(s.unacknowledged);
      }
      connectionChanged.emit();
      return;
    case BridgeReport::Kind::done:
      // A done whose serial is no longer waiting, because it already timed out or its session
      // closed, is dropped.
      if (auto found = s.waitingDone.find(report->serial); found != s.waitingDone.end()) {
        auto done = std::move(found->second);
        s.waitingDone.erase(found);
        done(report->ok);
      }
      return;
    case BridgeReport::Kind::echo:
      if (auto found = s.waitingEcho.find(report->serial); found != s.waitingEcho.end()) {
        auto echo = std::move(found->second);
        s.waitingEcho.erase(found);
        // The echo waiter gets the loop time at which the answer arrived; echo() subtracts the
        // send time.
        echo(s.loop->now());
      }
      return;
    case BridgeReport::Kind::action:
    case BridgeReport::Kind::menu:
      requested.emit(*report);
      return;
    case BridgeReport::Kind::bye:
      // The shell's code stops: nothing enforces from here on, whatever its poll still holds.
      s.endedForLockScreen = report->lockScreen;
      s.cancelTimer(s.stale);
      s.closeSession();
      return;
    default:
      // The window events and hello-free reports of other kinds are passed on unchanged to
      // listeners.
      reported.emit(*report);
      return;
  }
}

QString ShellBridge::Next(const QString& cursorText) {
  if (!callerIsShell("Next")) {
    return {};
  }
  State& s = *state_;
  const auto cursor = BridgeCursor::parse(cursorText);
  if (!cursor || !s.session || cursor->session != *s.session) {
    // An old script's poll ends here; the current one polls with its own session.
    sendErrorReply(endpoint_.interface + QStringLiteral(".Refused"),
                   QStringLiteral("Unknown session."));
    return {};
  }
  s.cancelTimer(s.stale);
  // Serials are compared as doubles because they are stored in JSON. With acked 5, commands 1–5
  // are dropped and 6 onwards are sent again.
  std::erase_if(s.queue, [&cursor](const QJsonObject& command) {
    return command.value(QStringLiteral("serial")).toDouble() <=
           static_cast<double>(cursor->acknowledged);
  });
  // Pending commands are answered at once, and the script must poll again within the stale time.
  if (!s.queue.empty()) {
    s.expectPoll(state_);
    return State::commandsJson(s.queue);
  }
  // Held until there is a command, or answered empty before the caller's timeout.
  s.answerHeldPoll();
  setDelayedReply(true);
  s.heldPoll = message();
  std::weak_ptr<State> weak = state_;
  s.heartbeat = s.loop->startTimer(s.timing.heartbeatMs / 1000.0, [weak] {
    if (auto self = weak.lock()) {
      self->heartbeat.reset();
      self->answerHeldPoll();
      self->expectPoll(weak);
    }
  });
  return {};
}

std::int64_t ShellBridge::pushState(QJsonObject fields) {
  State& s = *state_;
  fields.insert(QStringLiteral("kind"), QStringLiteral("state"));
  // The generation advances even without a session. The state is kept as lastState, so the next
  // hello sends it.
  fields.insert(QStringLiteral("generation"), static_cast<double>(++s.pushedGeneration));
  s.lastState = fields;
  if (s.session && !s.stoodDown) {
    s.enqueue(fields);
    s.expectAcknowledgement(state_);
  }
  return s.pushedGeneration;
}

std::optional<std::int64_t> ShellBridge::sendDoneCommand(QJsonObject command,
                                                         std::function<void(bool)> onDone,
                                                         std::optional<int> deadlineMs) {
  State& s = *state_;
  // Without a session nothing is queued and none is returned; awaitDone then resolves false.
  if (!s.session) {
    return std::nullopt;
  }
  const std::int64_t serial = s.enqueue(std::move(command));
  s.waitingDone[serial] = std::move(onDone);
  std::weak_ptr<State> weak = state_;
  // This deadline timer is not cancelled when the done report arrives; it then finds no waiter and
  // returns.
  s.loop->startTimer(deadlineMs.value_or(s.timing.commandDeadlineMs) / 1000.0, [weak, serial] {
    auto self = weak.lock();
    if (!self) {
      return;
    }
    if (auto found = self->waitingDone.find(serial); found != self->waitingDone.end()) {
      auto done = std::move(found->second);
      self->waitingDone.erase(found);
      done(false);
    }
  });
  return serial;
}

namespace {

Task<bool> awaitDone(std::weak_ptr<ShellBridge::State> weak, QJsonObject command,
                     std::optional<int> deadlineMs = std::nullopt) {
  // Resolves false when the state is gone, the bridge is destroyed (owner is null) or no session
  // is open; otherwise the done report, the deadline or closeSession resolves it.
  Completion<bool> done([weak, command, deadlineMs](Completion<bool>::Resolver resolve) {
    auto state = weak.lock();
    if (!state || !state->owner ||
        !state->owner->sendDoneCommand(
            command, [resolve](bool ok) { resolve(ok); }, deadlineMs)) {
      resolve(false);
    }
  });
  co_return co_await done;
}

QJsonObject processCommand(const char* kind, std::int32_t pid, const std::string& desktopFile) {
  return QJsonObject{{QStringLiteral("kind"), QString::fromLatin1(kind)},
                     {QStringLiteral("pid"), static_cast<double>(pid)},
                     {QStringLiteral("desktopFile"), QString::fromStdString(desktopFile)}};
}

}  // namespace

Task<bool> ShellBridge::command(QJsonObject command) {
  return awaitDone(state_, std::move(command));
}

Task<bool> ShellBridge::minimize(std::int32_t processIdentifier, std::string desktopFile) {
  return awaitDone(state_, processCommand("minimize", processIdentifier, desktopFile));
}

Task<bool> ShellBridge::activate(std::int32_t processIdentifier, std::string desktopFile) {
  // Activation waits for activationDeadlineMs rather than the general command deadline.
  return awaitDone(state_, processCommand("activate", processIdentifier, desktopFile),
                   state_->timing.activationDeadlineMs);
}

Task<bool> ShellBridge::standDown(int deadlineMs) {
  // Set before sending, so no state pushed afterwards is queued, and none is resent to a script
  // that says hello later.
  state_->stoodDown = true;
  return awaitDone(state_, QJsonObject{{QStringLiteral("kind"), QStringLiteral("standDown")}},
                   deadlineMs);
}

void ShellBridge::setShield(bool up) {
  // Without a session the shield request is dropped, not kept for the next script.
  if (state_->session) {
    state_->enqueue(QJsonObject{{QStringLiteral("kind"), QStringLiteral("shield")},
                                {QStringLiteral("up"), up}});
  }
}

Task<std::optional<double>> ShellBridge::echo() {
  std::weak_ptr<State> weak = state_;
  const double sent = state_->loop->now();
  Completion<std::optional<double>> answer(
      [weak](Completion<std::optional<double>>::Resolver resolve) {
        auto state = weak.lock();
        if (!state || !state->session) {
          resolve(std::nullopt);
          return;
        }
        const auto serial =
            state->enqueue(QJsonObject{{QStringLiteral("kind"), QStringLiteral("echo")}});
        state->waitingEcho[serial] = [resolve](std::optional<double> at) { resolve(at); };
      });
  const auto at = co_await answer;
  if (!at) {
    co_return std::nullopt;
  }
  // Round trip in milliseconds: sent at loop time 10.000 s and answered at 10.025 s gives 25.
  co_return (*at - sent) * 1000.0;
}

}  // namespace quellmar
