// SPDX-License-Identifier: GPL-3.0-or-later
#include "kwin/KWinBridge.h"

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

#include "kwin/KWinBridgeProtocol.h"
#include "tasks/Completion.h"

namespace quellmar {

// Kept in a shared_ptr so timers and completions can hold weak references and do nothing once the
// bridge is gone.
struct KWinBridge::State {
  TaskLoop* loop = nullptr;
  Timing timing{};
  QDBusConnection connection;
  std::optional<QString> kwinOwner;
  // The script's session and the sequence number its next report must carry.
  std::optional<std::string> session;
  std::int64_t expectedSequence = 0;
  // Serials are never reset, so each command this bridge sends has its own key in waitingDone and
  // waitingEcho.
  std::int64_t nextSerial = 1;
  // Commands sent or waiting to be sent, until the script's cursor passes them.
  std::vector<QJsonObject> queue;
  // A Next call with nothing to return, answered later by answerHeldPoll().
  std::optional<QDBusMessage> heldPoll;
  std::optional<TaskLoop::TimerId> heartbeat;
  std::optional<TaskLoop::TimerId> stale;
  // pushedGeneration counts every state pushed; acknowledgedGeneration is the highest one the
  // current script acknowledged, and returns to 0 with each session.
  std::int64_t pushedGeneration = 0;
  std::int64_t acknowledgedGeneration = 0;
  // Resent to each new script on hello, so it starts from the current state.
  std::optional<QJsonObject> lastState;
  std::unordered_map<std::int64_t, std::function<void(bool)>> waitingDone;
  std::unordered_map<std::int64_t, std::function<void(std::optional<double>)>> waitingEcho;
  // Each foreign sender is logged only once.
  std::set<QString> impostorsLogged;
  // Loop time of the last load request, used to space out unforced reloads.
  std::optional<double> lastWanted;
  KWinBridge* owner = nullptr;

  explicit State(QDBusConnection c) : connection(std::move(c)) {}

  static QString commandsJson(const std::vector<QJsonObject>& commands) {
    // Each reply to Next carries the whole unacknowledged queue, so a reply lost on the way is
    // sent again at the next poll.
    QJsonArray list;
    for (const auto& command : commands) {
      list.append(command);
    }
    QJsonObject reply{{QStringLiteral("v"), kwinbridge::kVersion},
                      {QStringLiteral("commands"), list}};
    return QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact));
  }

  void cancelTimer(std::optional<TaskLoop::TimerId>& timer) {
    // Does nothing when no timer is running.
    if (timer) {
      loop->cancelTimer(*timer);
      timer.reset();
    }
  }

  // A script that does not poll again within the stale time is loaded again.
  void expectPoll(const std::weak_ptr<State>& weak) {
    cancelTimer(stale);
    // staleMs is in milliseconds while the loop takes seconds: 20000 becomes 20.0.
    stale = loop->startTimer(timing.staleMs / 1000.0, [weak] {
      if (auto self = weak.lock()) {
        self->stale.reset();
        self->closeSession();
        self->wantScript(true);
      }
    });
  }

  void answerHeldPoll() {
    // Cancelling the heartbeat first stops it from answering a poll already answered; with no poll
    // held, only the timer goes.
    cancelTimer(heartbeat);
    if (!heldPoll) {
      return;
    }
    connection.send(heldPoll->createReply(commandsJson(queue)));
    heldPoll.reset();
  }

  std::int64_t enqueue(QJsonObject command) {
    const std::int64_t serial = nextSerial++;
    // The serial is stamped into the command itself, and a held poll is answered at once with the
    // queue that now holds it.
    command.insert(QStringLiteral("serial"), static_cast<double>(serial));
    queue.push_back(std::move(command));
    answerHeldPoll();
    return serial;
  }

  // Everything that waits on the old script learns that it will not answer.
  void closeSession() {
    session.reset();
    queue.clear();
    acknowledgedGeneration = 0;
    answerHeldPoll();
    // The maps are swapped out before any callback runs, so a callback that sends a new command
    // adds to fresh maps instead of the ones being walked.
    for (auto& [serial, done] : std::exchange(waitingDone, {})) {
      done(false);
    }
    for (auto& [serial, echo] : std::exchange(waitingEcho, {})) {
      echo(std::nullopt);
    }
    // owner is null during destruction, when no one is told.
    if (owner) {
      owner->connectionChanged.emit();
    }
  }

  void wantScript(bool force) {
    const double now = loop->now();
    // Example: with a reload gap of one second, an unforced request 0.4 s after the last only arms
    // the stale timer again.
    if (!force && lastWanted && now - *lastWanted < timing.reloadGapMs / 1000.0) {
      // Not again so soon; the stale timer loads it when the gap has passed.
      expectPoll(owner->state_);
      return;
    }
    lastWanted = now;
    // lastWanted is stamped even with no KWin known; onKWinOwner forces the load when one appears.
    if (!kwinOwner) {
      return;
    }
    expectPoll(owner->state_);
    // The stale timer armed just before catches a load that never polls.
    owner->scriptWanted.emit();
  }
};

KWinBridge::Timing KWinBridge::defaultTiming() {
  return Timing{kwinbridge::kHeartbeatMs, kwinbridge::kStaleMs, 500, 1000};
}

KWinBridge::KWinBridge(QDBusConnection connection, TaskLoop& loop, Timing timing, QObject* parent)
    : QObject(parent), connection_(connection), state_(std::make_shared<State>(connection)) {
  state_->loop = &loop;
  state_->timing = timing;
  state_->owner = this;
}

KWinBridge::~KWinBridge() {
  // Timers are cancelled first so none fires during teardown.
  state_->cancelTimer(state_->heartbeat);
  state_->cancelTimer(state_->stale);
  // Whatever still waits learns it is over from a bridge that takes no more commands.
  state_->owner = nullptr;
  state_->closeSession();
  connection_.unregisterObject(QString::fromLatin1(kwinbridge::kObjectPath));
}

// Registration exports the Report and Next slots; the watcher and the GetNameOwner call then find
// KWin's owner.
bool KWinBridge::publish() {
  if (!connection_.registerObject(QString::fromLatin1(kwinbridge::kObjectPath), this,
                                  QDBusConnection::ExportAllSlots)) {
    return false;
  }
  const QString kwin = QString::fromLatin1(kwinbridge::kKWinService);
  watcher_ =
      new QDBusServiceWatcher(kwin, connection_, QDBusServiceWatcher::WatchForOwnerChange, this);
  connect(
      watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
      [this](const QString&, const QString&, const QString& newOwner) { onKWinOwner(newOwner); });
  // The owner now, without waiting on the bus daemon.
  auto* call = new QDBusPendingCallWatcher(
      connection_.interface()->asyncCall(QStringLiteral("GetNameOwner"), kwin), this);
  connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* self) {
    self->deleteLater();
    QDBusPendingReply<QString> reply = *self;
    // The watcher may already have set an owner; that answer wins over this reply.
    if (!reply.isError() && !state_->kwinOwner) {
      onKWinOwner(reply.value());
    }
  });
  return true;
}

void KWinBridge::onKWinOwner(const QString& owner) {
  // An empty owner means KWin has left the bus.
  const std::optional<QString> next =
      owner.isEmpty() ? std::nullopt : std::optional<QString>(owner);
  if (next == state_->kwinOwner) {
    return;
  }
  // Whatever the old KWin's script said no longer counts; a new KWin gets the script again.
  state_->kwinOwner = next;
  state_->closeSession();
  // closeSession() leaves the stale timer running; it is cancelled here so a vanished KWin is not
  // reloaded, and wantScript() arms it again for a new one.
  state_->cancelTimer(state_->stale);
  if (next) {
    state_->wantScript(true);
  }
}

const std::optional<QString>& KWinBridge::kwinOwner() const {
  return state_->kwinOwner;
}

bool KWinBridge::isScriptConnected() const {
  return state_->session.has_value();
}

std::int64_t KWinBridge::acknowledgedGeneration() const {
  return state_->acknowledgedGeneration;
}

std::int64_t KWinBridge::pushedGeneration() const {
  return state_->pushedGeneration;
}

bool KWinBridge::callerIsKWin(const char* method) {
  // Only a D-Bus call whose sender is KWin's current unique name passes; direct C++ calls are
  // refused.
  if (!calledFromDBus()) {
    return false;
  }
  const QString sender = message().service();
  if (state_->kwinOwner && sender == *state_->kwinOwner) {
    return true;
  }
  // insert() reports true only for a sender not seen before.
  if (state_->impostorsLogged.insert(sender).second) {
    QTextStream(stderr) << "quellmar: ignored a KWin bridge call (" << method << ") from " << sender
                        << ", which is not KWin\n";
  }
  sendErrorReply(QStringLiteral("io.quellmar.KWinBridge1.Refused"),
                 QStringLiteral("Only KWin may call this."));
  return false;
}

void KWinBridge::refuse(const char* why) {
  QTextStream(stderr) << "quellmar: refused a report from the KWin script: " << why << '\n';
  if (calledFromDBus()) {
    sendErrorReply(QStringLiteral("io.quellmar.KWinBridge1.Refused"), QString::fromLatin1(why));
  }
  // A script that says what it must not is not trusted further: it is loaded afresh.
  state_->closeSession();
  // Unforced, so a script that keeps misbehaving is reloaded at most once per reload gap.
  state_->wantScript(false);
}

void KWinBridge::Report(const QString& event) {
  if (!callerIsKWin("Report")) {
    return;
  }
  const auto report = KWinReport::parse(event);
  if (!report) {
    refuse("malformed");
    return;
  }
  State& s = *state_;
  if (report->kind == KWinReport::Kind::hello) {
    // A hello must carry sequence 0; it replaces any session, and closeSession() first fails
    // everything the previous script still owed.
    if (report->sequence != 0) {
      refuse("hello out of sequence");
      return;
    }
    s.closeSession();
    s.session = report->session;
    s.expectedSequence = 1;
    if (s.lastState) {
      s.enqueue(*s.lastState);
    }
    s.expectPoll(state_);
    scriptStarted.emit();
    connectionChanged.emit();
    return;
  }
  // After hello, reports must count up without gaps: hello is 0, then 1, 2, 3; a repeat or a skip
  // is refused.
  if (!s.session || report->session != *s.session || report->sequence != s.expectedSequence) {
    refuse("out of sequence");
    return;
  }
  ++s.expectedSequence;
  switch (report->kind) {
    case KWinReport::Kind::ack:
      // An acknowledgement beyond anything pushed is refused; a smaller one arriving late cannot
      // lower the value, because of max.
      if (report->generation > s.pushedGeneration) {
        refuse("acknowledged a state never sent");
        return;
      }
      s.acknowledgedGeneration = std::max(s.acknowledgedGeneration, report->generation);
      connectionChanged.emit();
      return;
    case KWinReport::Kind::done:
      // A done for a serial no longer waiting, such as one whose deadline passed, is dropped.
      if (auto found = s.waitingDone.find(report->serial); found != s.waitingDone.end()) {
        auto done = std::move(found->second);
        s.waitingDone.erase(found);
        done(report->ok);
      }
      return;
    case KWinReport::Kind::echo:
      if (auto found = s.waitingEcho.find(report->serial); found != s.waitingEcho.end()) {
        auto echo = std::move(found->second);
        s.waitingEcho.erase(found);
        // The echo resolves with the loop time it arrived, which echo() turns into a round trip.
        echo(s.loop->now());
      }
      return;
    default:
      // Any other report kind goes to listeners.
      reported.emit(*report);
      return;
  }
}

QString KWinBridge::Next(const QString& cursorText) {
  if (!callerIsKWin("Next")) {
    return {};
  }
  State& s = *state_;
  const auto cursor = KWinCursor::parse(cursorText);
  if (!cursor || !s.session || cursor->session != *s.session) {
    // An old script's poll ends here; the current one polls with its own session.
    sendErrorReply(QStringLiteral("io.quellmar.KWinBridge1.Refused"),
                   QStringLiteral("Unknown session."));
    return {};
  }
  // A poll proves the script is alive, so the stale timer stops until the next reply is out.
  s.cancelTimer(s.stale);
  // Everything at or below the cursor's acknowledged serial is removed: a queue of 5, 6, 7 with 6
  // acknowledged leaves 7.
  std::erase_if(s.queue, [&cursor](const QJsonObject& command) {
    return command.value(QStringLiteral("serial")).toDouble() <=
           static_cast<double>(cursor->acknowledged);
  });
  if (!s.queue.empty()) {
    // Pending commands are returned at once, and the stale timer is armed for the next poll.
    s.expectPoll(state_);
    return State::commandsJson(s.queue);
  }
  // Held until there is a command, or answered empty before the caller's timeout.
  s.answerHeldPoll();
  // Tells Qt the slot's return value is not the reply; the reply comes from answerHeldPoll().
  setDelayedReply(true);
  s.heldPoll = message();
  std::weak_ptr<State> weak = state_;
  // When the heartbeat fires, the held poll is answered empty and the stale timer waits for the
  // next poll.
  s.heartbeat = s.loop->startTimer(s.timing.heartbeatMs / 1000.0, [weak] {
    if (auto self = weak.lock()) {
      self->heartbeat.reset();
      self->answerHeldPoll();
      self->expectPoll(weak);
    }
  });
  return {};
}

std::int64_t KWinBridge::pushState(QJsonObject fields) {
  State& s = *state_;
  fields.insert(QStringLiteral("kind"), QStringLiteral("state"));
  // The generation grows and lastState is kept even without a session, so the next hello sends
  // this state.
  fields.insert(QStringLiteral("generation"), static_cast<double>(++s.pushedGeneration));
  s.lastState = fields;
  if (s.session) {
    s.enqueue(fields);
  }
  return s.pushedGeneration;
}

std::optional<std::int64_t> KWinBridge::sendDoneCommand(QJsonObject command,
                                                        std::function<void(bool)> onDone) {
  State& s = *state_;
  if (!s.session) {
    return std::nullopt;
  }
  const std::int64_t serial = s.enqueue(std::move(command));
  // onDone runs once: on the script's done, on closeSession() or at the deadline, whichever first
  // removes the serial.
  s.waitingDone[serial] = std::move(onDone);
  std::weak_ptr<State> weak = state_;
  // The deadline timer stays armed after an answer; finding the serial gone, it does nothing.
  s.loop->startTimer(s.timing.commandDeadlineMs / 1000.0, [weak, serial] {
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

Task<bool> awaitDone(std::weak_ptr<KWinBridge::State> weak, QJsonObject command) {
  Completion<bool> done([weak, command](Completion<bool>::Resolver resolve) {
    auto state = weak.lock();
    // sendDoneCommand returns nullopt without a session, so a missing bridge or session resolves
    // false at once.
    if (!state || !state->owner ||
        !state->owner->sendDoneCommand(command, [resolve](bool ok) { resolve(ok); })) {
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

Task<bool> KWinBridge::minimize(std::int32_t processIdentifier, std::string desktopFile) {
  return awaitDone(state_, processCommand("minimize", processIdentifier, desktopFile));
}

Task<bool> KWinBridge::activate(std::int32_t processIdentifier, std::string desktopFile) {
  return awaitDone(state_, processCommand("activate", processIdentifier, desktopFile));
}

void KWinBridge::setShield(bool up) {
  // Without a session the shield command is dropped rather than queued.
  if (state_->session) {
    state_->enqueue(QJsonObject{{QStringLiteral("kind"), QStringLiteral("shield")},
                                {QStringLiteral("up"), up}});
  }
}

Task<std::optional<double>> KWinBridge::echo() {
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
  // Loop time is in seconds: sent at 10.000 and echoed at 10.012 gives 12 ms.
  co_return (*at - sent) * 1000.0;
}

}  // namespace quellmar
