// SPDX-License-Identifier: GPL-3.0-or-later
#include "notifications/LockedNotificationGuard.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/BusTestBed.h"

namespace quellmar {
namespace {

using testing::DBusMock;
using testing::pollUntil;
using testing::PrivateBus;
using testing::settle;

// Object path of the notification interface, used both to subscribe to the mock's MethodCalled
// signal and to address this process's own Notify and CloseNotification calls.
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// What the notification server was asked, in order, with when each call reached this process.
struct ServerCall {
  QString method;
  QVariantList args;
  // Nanoseconds on the recorder's clock when the signal arrived; only differences between two
  // calls are meaningful.
  qint64 atNs = 0;
};

// Collects every method call the mock server reports through its MethodCalled signal, so tests can
// check what the guard and the senders asked of the server.
class CallRecorder : public QObject {
  Q_OBJECT
 public:
  std::vector<ServerCall> calls;
  QElapsedTimer clock;

  CallRecorder() { clock.start(); }

 public Q_SLOTS:
  // The name and argument types must match the SLOT string in SetUp, which is resolved at runtime;
  // the moc include at the end of the file is what makes this slot exist.
  void methodCalled(const QString& name, const QVariantList& args) {
    calls.push_back({name, args, clock.nsecsElapsed()});
  }

 public:
  // Returns copies in arrival order, so index 0 is the earliest call of that method.
  std::vector<ServerCall> named(const QString& method) const {
    std::vector<ServerCall> found;
    for (const auto& call : calls) {
      if (call.method == method) {
        found.push_back(call);
      }
    }
    return found;
  }
  // A missing first argument reads as 0, so a call without arguments only matches id 0.
  bool closed(uint id) const {
    for (const auto& call : named(QStringLiteral("CloseNotification"))) {
      if (call.args.value(0).toUInt() == id) {
        return true;
      }
    }
    return false;
  }
  // Counting rather than testing presence lets a test require one close per showing of the same
  // id, or exactly one close in total.
  int closeCount(uint id) const {
    int count = 0;
    for (const auto& call : named(QStringLiteral("CloseNotification"))) {
      count += call.args.value(0).toUInt() == id ? 1 : 0;
    }
    return count;
  }
};

// An app's process: a separate program that sends its notifications over the bus.
class Sender {
 public:
  // Runs the notify sender script under python3 on the private bus; the "--as=" argument is what
  // the fixture's resolver later finds in /proc/<pid>/cmdline to decide whether the process is
  // locked.
  Sender(const PrivateBus& bus, const QString& app, const QString& summary, bool update = false) {
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    process_.setProcessEnvironment(environment);
    // Errors go straight to the test output, while standard output stays readable for the ids the
    // script prints.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments{QStringLiteral(QUELLMAR_NOTIFY_SENDER), QStringLiteral("--as=") + app,
                          summary};
    if (update) {
      arguments << QStringLiteral("update");
    }
    process_.start(QStringLiteral("/usr/bin/python3"), arguments);
    process_.waitForStarted(10000);
  }
  // Kills the script even if it has exited, then waits up to 5 s, so no sender outlives its test.
  ~Sender() {
    process_.kill();
    process_.waitForFinished(5000);
  }
  // The ids the server answered, once `count` have come.
  std::vector<uint> ids(std::size_t count) {
    // Each line read is taken as one id, and ids accumulate across calls; on timeout the ids
    // gathered so far are returned, possibly fewer than count, and a line that is not a number
    // becomes 0.
    pollUntil(
        [&] {
          while (process_.canReadLine()) {
            ids_.push_back(QString::fromUtf8(process_.readLine()).trimmed().toUInt());
          }
          return ids_.size() >= count;
        },
        20.0);
    return ids_;
  }

 private:
  QProcess process_;
  std::vector<uint> ids_;
};

// Each test gets a fresh private bus, a mock notification server, a recorder and a guard, while
// the desktop entries are shared by the whole suite.
class LockedNotificationGuardTest : public ::testing::Test {
 protected:
  // Written once before any test runs; the Name and Icon written here are what the neutral
  // notification must show, for example "Mail" and "mail-client".
  static void SetUpTestSuite() {
    // The apps' desktop entries, read by GIO on its first look: the only ones it sees.
    data_ = new QTemporaryDir();
    QDir(data_->path()).mkpath(QStringLiteral("applications"));
    for (const auto& [id, name, icon] :
         {std::tuple{"mail", "Mail", "mail-client"}, std::tuple{"notes", "Notes", "notes"}}) {
      QFile entry(data_->path() + QStringLiteral("/applications/") + id +
                  QStringLiteral(".desktop"));
      entry.open(QIODevice::WriteOnly);
      entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nIcon=%2\n"
                                 "Exec=/bin/true\n")
                      .arg(QString::fromUtf8(name), QString::fromUtf8(icon))
                      .toUtf8());
    }
    qputenv("XDG_DATA_HOME", data_->path().toUtf8());
    qputenv("XDG_DATA_DIRS", data_->path().toUtf8());
  }
  // Deleting the directory removes the entries; the environment variables are left pointing at the
  // removed path.
  static void TearDownTestSuite() {
    delete data_;
    data_ = nullptr;
  }

  // The mock server comes first and the recorder is subscribed before the guard exists, so every
  // call the guard makes is recorded.
  void SetUp() override {
    server = std::make_unique<DBusMock>(
        bus, QStringLiteral("org.freedesktop.Notifications"),
        QStringList{QStringLiteral("--template"), QStringLiteral("notification_daemon")});
    watcher = bus.connect();
    ASSERT_TRUE(watcher.connect(QStringLiteral("org.freedesktop.Notifications"), kPath,
                                QStringLiteral("org.freedesktop.DBus.Mock"),
                                QStringLiteral("MethodCalled"), &recorder,
                                SLOT(methodCalled(QString, QVariantList))));
    // The resolver reads `locked` each time it is called, so a test can change that set and then
    // tell the guard; e.g. "--as=mail" with "mail" locked yields "mail.desktop", while an
    // unreadable cmdline (process gone) yields no app.
    guard = std::make_unique<LockedNotificationGuard>(
        [this](std::int32_t pid) -> std::optional<std::string> {
          // The app a process belongs to, as its command line names it; locked ones only.
          QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
          if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
          }
          for (const QByteArray& argument : file.readAll().split('\0')) {
            if (argument.startsWith("--as=") && locked.contains(argument.mid(5).toStdString())) {
              return argument.mid(5).toStdString() + ".desktop";
            }
          }
          return std::nullopt;
        },
        bus.address().toStdString());
    // Without this wait a notification could be sent before the guard sees the bus.
    ASSERT_TRUE(pollUntil([this] { return guard->isWatching(); }));
  }

  // Quellmar's neutral notifications, by summary, with their icon and body.
  std::vector<ServerCall> neutralNotifies() const {
    // Notify arguments follow the notification spec: 1 is replaces_id, 2 the icon, 3 the summary,
    // 4 the body; a neutral one is recognised only by its summary suffix.
    std::vector<ServerCall> found;
    for (const auto& call : recorder.named(QStringLiteral("Notify"))) {
      if (call.args.value(3).toString().endsWith(QStringLiteral(" · New notification"))) {
        found.push_back(call);
      }
    }
    return found;
  }

  // Static so that SetUpTestSuite and TearDownTestSuite, which run outside any fixture instance,
  // can reach it.
  static inline QTemporaryDir* data_ = nullptr;
  PrivateBus bus;
  std::unique_ptr<DBusMock> server;
  // Starts unconnected and is replaced by a real connection in SetUp.
  QDBusConnection watcher{QString()};
  CallRecorder recorder;
  // Names are kept without the ".desktop" suffix; the resolver adds it.
  std::set<std::string> locked{"mail"};
  // Declared last, so it is destroyed first, before the `locked` set and the bus its resolver and
  // watch depend on.
  std::unique_ptr<LockedNotificationGuard> guard;
};

// The neutral replacement shows only the app's name and icon from its desktop entry, with an empty
// body.
TEST_F(LockedNotificationGuardTest, ALockedAppsNotificationIsClosedAndANeutralOneTakesItsPlace) {
  Sender mail(bus, QStringLiteral("mail"), QStringLiteral("Secret title"));
  const uint id = mail.ids(1).at(0);
  ASSERT_TRUE(pollUntil([&] { return recorder.closed(id) && !neutralNotifies().empty(); }));

  const auto neutral = neutralNotifies().at(0);
  EXPECT_EQ(neutral.args.value(3).toString(), QStringLiteral("Mail · New notification"));
  EXPECT_EQ(neutral.args.value(4).toString(), QString());
  EXPECT_EQ(neutral.args.value(2).toString(), QStringLiteral("mail-client"));

  // How long the original was on the server before Quellmar closed it.
  qint64 shownAt = 0, closedAt = 0;
  for (const auto& call : recorder.calls) {
    if (call.method == QStringLiteral("Notify") &&
        call.args.value(3).toString() == QStringLiteral("Secret title")) {
      shownAt = call.atNs;
    }
    if (call.method == QStringLiteral("CloseNotification") && call.args.value(0).toUInt() == id) {
      closedAt = call.atNs;
    }
  }
  // Both times are on the recorder's clock in nanoseconds; e.g. 3,500,000 ns prints as 3.5 ms, and
  // a call that never arrived leaves its time at 0.
  std::printf("[ figure ] a locked app's notification stood %.1f ms before it was closed\n",
              static_cast<double>(closedAt - shownAt) / 1e6);
}

// With "update" the sender shows a notification and then replaces it, so two ids are awaited.
TEST_F(LockedNotificationGuardTest, AnUpdateByReplacesIdWhileLockedIsClosedToo) {
  Sender mail(bus, QStringLiteral("mail"), QStringLiteral("Secret title"), true);
  const auto ids = mail.ids(2);
  // The server answers the update with the id it replaced: closed once for each showing.
  ASSERT_TRUE(pollUntil([&] { return recorder.closeCount(ids.at(1)) >= 2; }))
      << recorder.closeCount(ids.at(1));
  // The neutral one is replaced in turn, not piled up.
  ASSERT_TRUE(pollUntil([&] { return neutralNotifies().size() >= 2; }));
  const auto neutral = neutralNotifies();
  // The first neutral notification is new (replaces_id 0); the second reuses an id, replacing the
  // first.
  EXPECT_EQ(neutral.at(0).args.value(1).toUInt(), 0u);
  EXPECT_NE(neutral.at(1).args.value(1).toUInt(), 0u);
}

// Only a locked app's notifications are touched: an unlocked app's one and one sent over the
// test's own connection must stay open.
TEST_F(LockedNotificationGuardTest, UnlockedAppsAndQuellmarsOwnAreLeftAlone) {
  Sender notes(bus, QStringLiteral("notes"), QStringLiteral("Shopping list"));
  const uint notesId = notes.ids(1).at(0);
  // Quellmar's own, from this process.
  auto own = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"), kPath,
                                            QStringLiteral("org.freedesktop.Notifications"),
                                            QStringLiteral("Notify"));
  // Eight arguments in the Notify order; replaces_id 0 asks for a new id, and -1 leaves the
  // timeout to the server.
  own.setArguments({QStringLiteral("Quellmar"), 0u, QString(), QStringLiteral("Mail is locked"),
                    QString(), QStringList(), QVariantMap(), -1});
  const uint ownId = watcher.call(own).arguments().value(0).toUInt();
  ASSERT_NE(ownId, 0u);

  // A locked app's notification after them: once it is handled, so are the two before it.
  Sender mail(bus, QStringLiteral("mail"), QStringLiteral("Secret title"));
  const uint mailId = mail.ids(1).at(0);
  ASSERT_TRUE(pollUntil([&] { return recorder.closed(mailId); }));
  // Gives any late close time to arrive before asserting none happened.
  settle();
  EXPECT_FALSE(recorder.closed(notesId));
  EXPECT_FALSE(recorder.closed(ownId));
  // Exactly one neutral notification, for mail alone.
  EXPECT_EQ(neutralNotifies().size(), 1u);
}

// Locking an app later closes its notifications still on the server, but not one the person
// already dismissed.
TEST_F(LockedNotificationGuardTest, OneStillOpenWhenItsAppLocksComesDownThen) {
  Sender dismissed(bus, QStringLiteral("notes"), QStringLiteral("Old list"));
  const uint dismissedId = dismissed.ids(1).at(0);
  Sender open(bus, QStringLiteral("notes"), QStringLiteral("Shopping list"));
  const uint openId = open.ids(1).at(0);
  // The person dismissed the first; the server says so.
  auto close = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), kPath,
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("CloseNotification"));
  close.setArguments({static_cast<int>(dismissedId)});
  // The recorder also records this call, which is why the dismissed id's close count is expected
  // to be exactly 1.
  watcher.call(close);
  settle();
  ASSERT_FALSE(recorder.closed(openId));  // not locked yet: left alone

  locked.insert("notes");
  // The resolver already sees "notes" as locked; this call makes the guard look again at what is
  // open.
  guard->lockedAppsChanged();
  ASSERT_TRUE(pollUntil([&] { return recorder.closed(openId) && !neutralNotifies().empty(); }));
  settle();
  EXPECT_EQ(recorder.closeCount(dismissedId), 1);  // only the person's own close
  ASSERT_EQ(neutralNotifies().size(), 1u);
  EXPECT_EQ(neutralNotifies().at(0).args.value(3).toString(),
            QStringLiteral("Notes · New notification"));
}

// With an unreachable bus address the guard reports a change of its watching state and stays not
// watching, without failing otherwise.
TEST(LockedNotificationGuardWithoutBus, ABusItCannotWatchIsReportedAndNothingElseFails) {
  bool told = false;
  LockedNotificationGuard guard([](std::int32_t) { return std::optional<std::string>("mail"); },
                                "unix:path=/nonexistent/quellmar-test-bus");
  // The token is held to the end of the test, and the handler is connected before polling so the
  // report cannot be missed.
  auto token = guard.watchingChanged.connect([&] { told = true; });
  ASSERT_TRUE(pollUntil([&] { return told; }));
  EXPECT_FALSE(guard.isWatching());
}

// The handler is connected only once watching has begun, so the report it catches is the one
// caused by the bus being destroyed.
TEST(LockedNotificationGuardWithoutBus, ABusThatGoesAwayEndsTheWatch) {
  auto bus = std::make_unique<PrivateBus>();
  LockedNotificationGuard guard([](std::int32_t) { return std::optional<std::string>("mail"); },
                                bus->address().toStdString());
  ASSERT_TRUE(pollUntil([&] { return guard.isWatching(); }));
  bool told = false;
  auto token = guard.watchingChanged.connect([&] { told = true; });
  bus.reset();
  ASSERT_TRUE(pollUntil([&] { return told; }));
  EXPECT_FALSE(guard.isWatching());
}

}  // namespace
}  // namespace quellmar

#include "LockedNotificationGuardTest.moc"
