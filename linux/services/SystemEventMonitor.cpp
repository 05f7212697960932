// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/SystemEventMonitor.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QGuiApplication>
#include <QScreen>
#include <utility>

namespace quellmar {

namespace {

// Every logind call and subscription below goes to this service on the system bus; session objects
// are addressed by the paths it hands back.
const QString kLogin1 = QStringLiteral("org.freedesktop.login1");
const QString kLogin1Path = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// One place a screensaver may send ActiveChanged; start() makes one session-bus subscription for
// each entry of kScreenSavers.
struct ScreenSaverService {
  const char* service;
  const char* path;
  const char* interface;
};
// KDE answers on both paths of org.freedesktop.ScreenSaver; a doubled report is harmless.
constexpr ScreenSaverService kScreenSavers[] = {
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
    {"org.freedesktop.ScreenSaver", "/ScreenSaver", "org.freedesktop.ScreenSaver"},
    {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"},
    {"org.xfce.ScreenSaver", "/org/xfce/ScreenSaver", "org.xfce.ScreenSaver"},
};

// Owns the inhibitor's file descriptor: logind lets the machine sleep once it is closed.
class InhibitorFd {
 public:
  // Takes ownership of fd; the destructor closes it only when it is zero or more, so a negative
  // value owns nothing.
  explicit InhibitorFd(int fd) : fd_(fd) {}
  // Copying is forbidden so the descriptor is closed exactly once; the monitor shares it through a
  // shared_ptr instead.
  InhibitorFd(const InhibitorFd&) = delete;
  InhibitorFd& operator=(const InhibitorFd&) = delete;
  ~InhibitorFd() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }

 private:
  int fd_;
};

// logind's User property is a (uo) struct of uid and user object path; the uid is returned, and
// none when User is absent or not a D-Bus struct.
std::optional<uint> sessionUid(const QVariantMap& properties) {
  const auto user = properties.value(QStringLiteral("User"));
  if (!user.canConvert<QDBusArgument>()) {
    return std::nullopt;
  }
  const auto argument = user.value<QDBusArgument>();
  uint uid = 0;
  QDBusObjectPath path;
  argument.beginStructure();
  // The path is read only to consume the struct's second member.
  argument >> uid >> path;
  argument.endStructure();
  return uid;
}

}  // namespace

// Only a non-empty XDG_SESSION_ID becomes sessionId; unset or empty leaves it none, so the lookup
// starts with GetSessionByPID.
SystemEventMonitor::Options SystemEventMonitor::optionsFromEnvironment() {
  Options options;
  const QString id = qEnvironmentVariable("XDG_SESSION_ID");
  if (!id.isEmpty()) {
    options.sessionId = id;
  }
  return options;
}

SystemEventMonitor::SystemEventMonitor(QDBusConnection systemBus, QDBusConnection sessionBus,
                                       TaskLoop& loop, Options options)
    : systemBus_(std::move(systemBus)),
      sessionBus_(std::move(sessionBus)),
      loop_(loop),
      options_(std::move(options)) {}

// The quiet timer's callback captures this, so a pending one must be cancelled before the monitor
// goes away.
SystemEventMonitor::~SystemEventMonitor() {
  if (screenQuietTimer_) {
    loop_.cancelTimer(*screenQuietTimer_);
  }
}

void SystemEventMonitor::start() {
  // Repeated calls do nothing, so subscriptions and the inhibitor request are made once.
  if (std::exchange(started_, true)) {
    return;
  }
  systemBus_.connect(kLogin1, kLogin1Path, kManager, QStringLiteral("PrepareForSleep"), this,
                     SLOT(onPrepareForSleep(bool)));
  for (const auto& saver : kScreenSavers) {
    sessionBus_.connect(QString::fromLatin1(saver.service), QString::fromLatin1(saver.path),
                        QString::fromLatin1(saver.interface), QStringLiteral("ActiveChanged"), this,
                        SLOT(onScreenSaverActiveChanged(bool)));
  }
  acquireInhibitor();

  // Each candidate is GetSessionByPID or GetSession:ID, tried in order until one yields a session
  // of this uid; with XDG_SESSION_ID=3 the list is GetSession:3, GetSessionByPID, GetSession:auto.
  QStringList candidates;
  if (options_.sessionId) {
    candidates << QStringLiteral("GetSession:") + *options_.sessionId;
  }
  candidates << QStringLiteral("GetSessionByPID") << QStringLiteral("GetSession:auto");
  resolveSession(candidates);
}

void SystemEventMonitor::watchScreens() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) {
    return;
  }
  // Subscribes one screen's geometry changes; used for the screens present now and for each one
  // added later.
  auto follow = [this](QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, [this] { noteScreenChange(); });
  };
  for (QScreen* screen : QGuiApplication::screens()) {
    follow(screen);
  }
  connect(app, &QGuiApplication::screenAdded, this, [this, follow](QScreen* screen) {
    follow(screen);
    noteScreenChange();
  });
  connect(app, &QGuiApplication::screenRemoved, this, [this] { noteScreenChange(); });
}

// With a quiet time of 1.0 s, changes at 0, 0.3 and 0.6 s emit at 0 and once more at 1.6 s; a lone
// change at 0 emits once, and its timer at 1.0 s emits nothing.
void SystemEventMonitor::noteScreenChange() {
  if (screenQuietTimer_) {
    // Inside a burst: push its end out and report once more when it ends.
    loop_.cancelTimer(*screenQuietTimer_);
    screenChangedDuringQuiet_ = true;
  } else {
    screenChangedDuringQuiet_ = false;
    screenParametersChanged.emit();
  }
  // Every change restarts the quiet period from now, whether or not a burst was running.
  screenQuietTimer_ = loop_.startTimer(options_.screenQuietSeconds, [this] { endScreenQuiet(); });
}

void SystemEventMonitor::endScreenQuiet() {
  screenQuietTimer_.reset();
  // Clears the flag either way, so the next burst starts fresh.
  if (std::exchange(screenChangedDuringQuiet_, false)) {
    screenParametersChanged.emit();
  }
}

// A reply still pending or an inhibitor already held is not doubled; this runs from start() and
// again after each wake.
void SystemEventMonitor::acquireInhibitor() {
  if (inhibitor_ || inhibitorRequested_) {
    return;
  }
  inhibitorRequested_ = true;
  auto call =
      QDBusMessage::createMethodCall(kLogin1, kLogin1Path, kManager, QStringLiteral("Inhibit"));
  // In "delay" mode logind does not block the sleep; it only waits until the descriptor is closed
  // or its own limit passes.
  call << QStringLiteral("sleep") << QStringLiteral("Quellmar")
       << QStringLiteral("Hide protected apps before the system sleeps") << QStringLiteral("delay");
  auto* watcher = new QDBusPendingCallWatcher(systemBus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    inhibitorRequested_ = false;
    QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
    if (reply.isError() || !reply.value().isValid()) {
      return;
    }
    // The descriptor in the reply belongs to the QDBusUnixFileDescriptor and is closed with it, so
    // a close-on-exec duplicate is kept instead.
    const int fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
      return;
    }
    // Wrapped at once so that the early return below closes the duplicate through InhibitorFd's
    // destructor, releasing logind's hold.
    auto held = std::make_shared<const InhibitorFd>(fd);
    if (sleeping_) {
      // Taken for a sleep that has already begun: it must not hold back the next one's start.
      return;
    }
    inhibitor_ = std::move(held);
  });
}

void SystemEventMonitor::onPrepareForSleep(bool starting) {
  if (starting) {
    sleeping_ = true;
    // The held inhibitor moves into the signal argument and inhibitor_ is left null, so
    // holdsSleepInhibitor() is false until the wake takes a new one.
    SleepHold hold = std::exchange(inhibitor_, nullptr);
    willSleep.emit(hold);
    // Our copy goes here; a slot that still has work to finish before the sleep kept its own.
    return;
  }
  // A fresh inhibitor is requested before didWake, so the next sleep can be delayed again.
  sleeping_ = false;
  acquireInhibitor();
  didWake.emit();
}

// Tries candidates one per reply: an error or empty path moves on to the rest, a path goes to
// trySessionPath with the rest. An empty list ends the search with no session followed.
void SystemEventMonitor::resolveSession(QStringList candidates) {
  if (candidates.isEmpty()) {
    return;
  }
  const QString candidate = candidates.takeFirst();
  QDBusMessage call;
  if (candidate == QStringLiteral("GetSessionByPID")) {
    call = QDBusMessage::createMethodCall(kLogin1, kLogin1Path, kManager, candidate);
    call << static_cast<uint>(::getpid());
  } else {
    call = QDBusMessage::createMethodCall(kLogin1, kLogin1Path, kManager,
                                          QStringLiteral("GetSession"));
    // Everything after the first ':' is the session id, so GetSession:auto asks logind for "auto".
    call << candidate.section(QLatin1Char(':'), 1);
  }
  auto* watcher = new QDBusPendingCallWatcher(systemBus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, candidates](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            QDBusPendingReply<QDBusObjectPath> reply = *w;
            if (reply.isError() || reply.value().path().isEmpty()) {
              resolveSession(candidates);
              return;
            }
            trySessionPath(reply.value().path(), candidates);
          });
}

// Reads all Session properties of path; on an error or a uid other than this process's real uid
// the search goes on with remaining.
void SystemEventMonitor::trySessionPath(const QString& path, QStringList remaining) {
  auto call = QDBusMessage::createMethodCall(kLogin1, path, kProperties, QStringLiteral("GetAll"));
  call << kSession;
  auto* watcher = new QDBusPendingCallWatcher(systemBus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, path, remaining](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            QDBusPendingReply<QVariantMap> reply = *w;
            // Only a session of this user is followed: another user's session going inactive
            // says nothing about whether this user is at the screen.
            if (reply.isError() || sessionUid(reply.value()) != ::getuid()) {
              resolveSession(remaining);
              return;
            }
            followSession(path, reply.value());
          });
}

// From here on sessionPath_ is set, which rereadSessionProperties needs; the stored Active and
// LockedHint are set without emitting.
void SystemEventMonitor::followSession(const QString& path, const QVariantMap& properties) {
  sessionPath_ = path;
  systemBus_.connect(kLogin1, path, kProperties, QStringLiteral("PropertiesChanged"), this,
                     SLOT(onSessionPropertiesChanged(QString, QVariantMap, QStringList)));
  systemBus_.connect(kLogin1, path, kSession, QStringLiteral("Lock"), this,
                     SLOT(onSessionLockRequested()));
  // The starting values are the baseline; only later changes are reported.
  if (properties.contains(QStringLiteral("Active"))) {
    sessionActive_ = properties.value(QStringLiteral("Active")).toBool();
  }
  if (properties.contains(QStringLiteral("LockedHint"))) {
    sessionLocked_ = properties.value(QStringLiteral("LockedHint")).toBool();
  }
}

void SystemEventMonitor::onSessionPropertiesChanged(const QString& interface,
                                                    const QVariantMap& changed,
                                                    const QStringList& invalidated) {
  // PropertiesChanged on this path also arrives for other interfaces; only login1.Session carries
  // Active and LockedHint.
  if (interface != kSession) {
    return;
  }
  applySessionProperties(changed);
  QStringList reread;
  // A property named only as invalidated comes without its value, so Active and LockedHint among
  // them are fetched again.
  for (const auto& name : {QStringLiteral("Active"), QStringLiteral("LockedHint")}) {
    if (invalidated.contains(name)) {
      reread << name;
    }
  }
  if (!reread.isEmpty()) {
    rereadSessionProperties(reread);
  }
}

// A signal is emitted only when the stored value differs; a stored value still unknown (none)
// differs from any value, so the first report after it emits.
void SystemEventMonitor::applySessionProperties(const QVariantMap& properties) {
  // Active is handled first: a session that loses the seat while locking is first of all gone.
  const auto active = properties.constFind(QStringLiteral("Active"));
  if (active != properties.constEnd()) {
    const bool now = active->toBool();
    if (std::exchange(sessionActive_, now) != now) {
      now ? sessionDidBecomeActive.emit() : sessionDidResignActive.emit();
    }
  }
  const auto locked = properties.constFind(QStringLiteral("LockedHint"));
  if (locked != properties.constEnd()) {
    const bool now = locked->toBool();
    if (std::exchange(sessionLocked_, now) != now) {
      now ? screenLocked.emit() : screenUnlocked.emit();
    }
  }
}

// Without a followed session there is nothing to ask. Only the requested names are applied, so
// other properties in the reply emit nothing here.
void SystemEventMonitor::rereadSessionProperties(const QStringList& names) {
  if (!sessionPath_) {
    return;
  }
  auto call =
      QDBusMessage::createMethodCall(kLogin1, *sessionPath_, kProperties, QStringLiteral("GetAll"));
  call << kSession;
  auto* watcher = new QDBusPendingCallWatcher(systemBus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, names](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            QDBusPendingReply<QVariantMap> reply = *w;
            if (reply.isError()) {
              return;
            }
            QVariantMap picked;
            for (const auto& name : names) {
              if (reply.value().contains(name)) {
                picked.insert(name, reply.value().value(name));
              }
            }
            applySessionProperties(picked);
          });
}

void SystemEventMonitor::onSessionLockRequested() {
  // logind asks the session's screen locker to lock (loginctl lock-session, lid close). Whether
  // or not a locker answers, the user has asked for the screen to be locked.
  screenLocked.emit();
}

// No previous value is kept here, unlike LockedHint: every report emits, repeats included.
void SystemEventMonitor::onScreenSaverActiveChanged(bool active) {
  active ? screenLocked.emit() : screenUnlocked.emit();
}

}  // namespace quellmar
