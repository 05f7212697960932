// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/SystemAuthenticator.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QVariantMap>

#include <unistd.h>

#include <functional>
#include <limits>
#include <utility>

#include "services/PolkitAuthorityWatch.h"
#include "tasks/Completion.h"
#include "util/Uuid.h"

namespace {

// polkit's "unix-process" subject as CheckAuthorization takes it: (sa{sv}).
struct PolkitSubject {
  QString kind;
  QVariantMap details;
};

QDBusArgument& operator<<(QDBusArgument& argument, const PolkitSubject& subject) {
  argument.beginStructure();
  argument << subject.kind << subject.details;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PolkitSubject& subject) {
  argument.beginStructure();
  argument >> subject.kind >> subject.details;
  argument.endStructure();
  return argument;
}

}  // namespace

Q_DECLARE_METATYPE(PolkitSubject)

namespace quellmar {

namespace {

using StringMap = QMap<QString, QString>;

const QString kAuthorityService = QStringLiteral("org.freedesktop.PolicyKit1");
const QString kAuthorityPath = QStringLiteral("/org/freedesktop/PolicyKit1/Authority");
const QString kAuthorityInterface = QStringLiteral("org.freedesktop.PolicyKit1.Authority");
const QString kActionPrefix = QStringLiteral("io.quellmar.Quellmar.");
void registerTypes() {
  static const bool registered = [] {
    qDBusRegisterMetaType<PolkitSubject>();
    qDBusRegisterMetaType<StringMap>();
    return true;
  }();
  (void)registered;
}

// The D-Bus errors that mean nobody serves polkit's name: no daemon, none that can be started,
// or no bus at all.
bool meansNoService(const QDBusMessage& reply) {
  if (reply.type() != QDBusMessage::ErrorMessage) {
    return false;
  }
  const QString name = reply.errorName();
  return name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
         name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
         name == QLatin1String("org.freedesktop.DBus.Error.NoServer") ||
         name == QLatin1String("org.freedesktop.DBus.Error.Disconnected") ||
         name.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn."));
}

AuthenticationOutcome outcomeOfCheck(const QDBusMessage& reply) {
  if (meansNoService(reply)) {
    return AuthenticationOutcome::noAuthenticationService;
  }
  if (reply.type() != QDBusMessage::ReplyMessage ||
      reply.signature() != QLatin1String("(bba{ss})") || reply.arguments().size() != 1) {
    return AuthenticationOutcome::declined;
  }
  const auto result = qvariant_cast<QDBusArgument>(reply.arguments().constFirst());
  bool isAuthorized = false;
  bool isChallenge = false;
  StringMap details;
  result.beginStructure();
  result >> isAuthorized >> isChallenge >> details;
  result.endStructure();
  if (isAuthorized && !isChallenge) {
    return AuthenticationOutcome::authenticated;
  }
  // The request always allows interaction, so polkit hands back a bare challenge only when it
  // found no agent in the caller's session to ask (polkitd 122 answers at once, unauthorized).
  if (!isAuthorized && isChallenge) {
    return AuthenticationOutcome::noAuthenticationAgent;
  }
  return AuthenticationOutcome::declined;
}

std::optional<QString> versionOf(const QDBusMessage& reply) {
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
    return std::nullopt;
  }
  const QVariant value = qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
  if (value.typeId() != QMetaType::QString) {
    return std::nullopt;
  }
  return value.toString();
}

}  // namespace

struct SystemAuthenticator::State {
  // One CheckAuthorization (and, for root, the version read before it) that may still answer.
  struct Attempt {
    std::uint64_t serial = 0;
    QString cancellationId;
    bool checkSent = false;
    // Answers "no" to whatever the attempt is waiting for.
    std::function<void()> abort;
    std::unique_ptr<QDBusPendingCallWatcher> watcher;
  };

  QDBusConnection bus;
  std::optional<Subject> subject;
  std::uint64_t lastSerial = 0;
  std::optional<Attempt> attempt;

  bool isCurrent(std::uint64_t serial) const { return attempt && attempt->serial == serial; }

  void cancelAttempt() {
    if (!attempt) {
      return;
    }
    Attempt ended = std::move(*attempt);
    attempt.reset();
    if (ended.checkSent) {
      // Cancellation IDs are scoped to the caller's connection, so this must use the same one.
      auto message =
          QDBusMessage::createMethodCall(kAuthorityService, kAuthorityPath, kAuthorityInterface,
                                         QStringLiteral("CancelCheckAuthorization"));
      message << ended.cancellationId;
      bus.send(message);
    }
    // Whatever polkit still answers for the ended attempt is not wanted any more.
    ended.watcher.reset();
    if (ended.abort) {
      ended.abort();
    }
  }
};

namespace {

using State = SystemAuthenticator::State;

// Starts `message` for the current attempt and hands its reply, read by `read`, to `resolve`.
// Answers `failure` at once when the attempt is no longer current.
template <typename T>
void startCall(const std::weak_ptr<State>& weak, std::uint64_t serial, QDBusMessage message,
               int timeout, bool isCheck, T failure, std::function<T(const QDBusMessage&)> read,
               typename Completion<T>::Resolver resolve) {
  auto state = weak.lock();
  if (!state || !state->isCurrent(serial)) {
    resolve(std::move(failure));
    return;
  }
  QDBusPendingCall call = state->bus.asyncCall(message, timeout);
  auto watcher = std::make_unique<QDBusPendingCallWatcher>(call);
  QObject::connect(
      watcher.get(), &QDBusPendingCallWatcher::finished, watcher.get(),
      [resolve, read](QDBusPendingCallWatcher* finished) { resolve(read(finished->reply())); });
  auto& attempt = *state->attempt;
  attempt.watcher = std::move(watcher);
  attempt.checkSent = attempt.checkSent || isCheck;
  attempt.abort = [resolve, failure] { resolve(failure); };
}

Task<AuthenticationOutcome> runCheck(std::weak_ptr<State> weak, AuthenticationPurpose purpose) {
  constexpr auto declined = AuthenticationOutcome::declined;
  auto state = weak.lock();
  if (!state) {
    co_return declined;
  }
  // One prompt at a time: a newer request replaces an older one, which answers `declined`.
  state->cancelAttempt();
  if (!state->bus.isConnected()) {
    co_return AuthenticationOutcome::noAuthenticationService;
  }
  if (!state->subject) {
    co_return declined;
  }
  const std::uint64_t serial = ++state->lastSerial;
  state->attempt.emplace();
  state->attempt->serial = serial;
  state->attempt->cancellationId =
      QStringLiteral("quellmar-") + QString::fromStdString(Uuid::random().toString());
  const SystemAuthenticator::Subject subject = *state->subject;
  const QString cancellationId = state->attempt->cancellationId;
  state.reset();

  std::uint32_t flags = SystemAuthenticator::kAllowUserInteraction;
  if (subject.uid == 0) {
    // polkit approves root without asking unless told to check anyway, and only newer
    // authorities understand that flag. Without it there is no way to ask the owner.
    auto message = QDBusMessage::createMethodCall(kAuthorityService, kAuthorityPath,
                                                  QStringLiteral("org.freedesktop.DBus.Properties"),
                                                  QStringLiteral("Get"));
    message << kAuthorityInterface << QStringLiteral("BackendVersion");
    // Named, not a temporary inside the co_await: GCC 12 destroys a capturing lambda that is
    // a temporary of a co_await expression twice.
    Completion<QDBusMessage> versionRead(
        [weak, serial, message](Completion<QDBusMessage>::Resolver resolve) {
          startCall<QDBusMessage>(
              weak, serial, message, -1, false, QDBusMessage(),
              [](const QDBusMessage& reply) { return reply; }, std::move(resolve));
        });
    const QDBusMessage versionReply = co_await versionRead;
    state = weak.lock();
    if (!state || !state->isCurrent(serial)) {
      co_return declined;
    }
    const auto version = versionOf(versionReply);
    if (!version || !SystemAuthenticator::supportsAlwaysCheck(*version)) {
      state->attempt.reset();
      co_return meansNoService(versionReply) ? AuthenticationOutcome::noAuthenticationService
                                             : declined;
    }
    state.reset();
    flags |= SystemAuthenticator::kAlwaysCheck;
  }

  registerTypes();
  PolkitSubject polkitSubject{
      QStringLiteral("unix-process"),
      {{QStringLiteral("pid"), QVariant::fromValue(subject.pid)},
       {QStringLiteral("start-time"), QVariant::fromValue<qulonglong>(subject.startTime)},
       {QStringLiteral("uid"), QVariant::fromValue(subject.uid)}}};
  auto message = QDBusMessage::createMethodCall(
      kAuthorityService, kAuthorityPath, kAuthorityInterface, QStringLiteral("CheckAuthorization"));
  message << QVariant::fromValue(polkitSubject) << SystemAuthenticator::actionFor(purpose)
          << QVariant::fromValue(StringMap{}) << flags << cancellationId;
  // The call lasts as long as the owner keeps the dialog open, so it must not time out.
  Completion<AuthenticationOutcome> check(
      [weak, serial, message](Completion<AuthenticationOutcome>::Resolver resolve) {
        startCall<AuthenticationOutcome>(weak, serial, message, std::numeric_limits<int>::max(),
                                         true, declined, outcomeOfCheck, std::move(resolve));
      });
  const AuthenticationOutcome outcome = co_await check;

  state = weak.lock();
  const bool stillCurrent = state && state->isCurrent(serial);
  if (stillCurrent) {
    state->attempt.reset();
  }
  const bool cancelled = co_await currentTaskIsCancelled();
  // A withdrawn request says nothing about the system, whatever polkit answered.
  co_return stillCurrent && !cancelled ? outcome : declined;
}

}  // namespace

std::optional<SystemAuthenticator::Subject> SystemAuthenticator::Subject::current() {
  // polkit identifies the process by its real uid; a process whose real and effective uids
  // differ would be judged as someone it does not act as.
  if (getuid() != geteuid()) {
    return std::nullopt;
  }
  QFile stat(QStringLiteral("/proc/self/stat"));
  if (!stat.open(QIODevice::ReadOnly)) {
    return std::nullopt;
  }
  const QByteArray line = stat.readAll();
  // The command name in field 2 may hold spaces and parentheses; it ends at the last ')'.
  const auto commandEnd = line.lastIndexOf(')');
  if (commandEnd < 0) {
    return std::nullopt;
  }
  const QList<QByteArray> fields = line.mid(commandEnd + 2).split(' ');
  constexpr int kStartTimeIndex = 22 - 3;  // fields after ')' start at field 3
  if (fields.size() <= kStartTimeIndex) {
    return std::nullopt;
  }
  bool ok = false;
  const qulonglong startTime = fields.at(kStartTimeIndex).toULongLong(&ok);
  if (!ok) {
    return std::nullopt;
  }
  return Subject{static_cast<std::uint32_t>(getpid()), startTime,
                 static_cast<std::int32_t>(getuid())};
}

SystemAuthenticator::SystemAuthenticator(QDBusConnection bus, std::optional<Subject> subject)
    : state_(std::make_shared<State>(State{bus, subject, 0, std::nullopt})),
      watch_(std::make_unique<PolkitAuthorityWatch>(
          std::move(bus), [this] { availabilityMayHaveChanged.emit(); })) {}

SystemAuthenticator::~SystemAuthenticator() {
  state_->cancelAttempt();
}

Task<AuthenticationOutcome> SystemAuthenticator::authenticate(AuthenticationRequest request) {
  return runCheck(state_, request.purpose);
}

void SystemAuthenticator::cancelAuthentication() {
  state_->cancelAttempt();
}

QString SystemAuthenticator::actionFor(AuthenticationPurpose purpose) {
  const char* action = nullptr;
  switch (purpose) {
    case AuthenticationPurpose::unlockApp:
      action = "unlock-app";
      break;
    case AuthenticationPurpose::turnOffProtection:
      action = "turn-off-protection";
      break;
    case AuthenticationPurpose::removeApp:
      action = "remove-app";
      break;
    case AuthenticationPurpose::changeAppRule:
      action = "change-app-rule";
      break;
    case AuthenticationPurpose::changeDefaultRule:
      action = "change-default-rule";
      break;
    case AuthenticationPurpose::endLockOnEveryReturn:
      action = "end-lock-on-every-return";
      break;
    case AuthenticationPurpose::quit:
      action = "quit";
      break;
    case AuthenticationPurpose::turnOffLaunchAtLogin:
      action = "disable-launch-at-login";
      break;
  }
  // A value outside the enumeration still asks: it gets the strictest question there is, the
  // one that ends all protection.
  return kActionPrefix + QLatin1String(action ? action : "quit");
}

QStringList SystemAuthenticator::allActions() {
  QStringList actions;
  for (const AuthenticationPurpose purpose : kAllAuthenticationPurposes) {
    actions << actionFor(purpose);
  }
  return actions;
}

bool SystemAuthenticator::supportsAlwaysCheck(const QString& backendVersion) {
  static const QRegularExpression versionPattern(QStringLiteral("^(\\d{1,6})(\\.\\d{1,6})*$"));
  const auto match = versionPattern.match(backendVersion);
  if (!match.hasMatch()) {
    return false;
  }
  return match.captured(1).toInt() >= kFirstVersionWithAlwaysCheck;
}

}  // namespace quellmar
