// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/SystemEventMonitor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDBusArgument>
#include <memory>
#include <string>
#include <vector>

#include "support/BusTestBed.h"
#include "tasks/VirtualTaskLoop.h"

namespace quellmar {
namespace {

using testing::DBusMock;
using testing::pollUntil;
using testing::PrivateBus;
using testing::settle;

// Object path and interface names of the mock logind, used both for Manager calls such as
// ListInhibitors and for session property updates.
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");

// Records every signal of a monitor, in order, by name.
struct EventLog {
  // Names of the monitor's signals, appended in the order the handlers ran; tests compare the
  // whole vector to check order and count.
  std::vector<std::string> events;
  // Holds each Connection returned by connect, so every subscription lasts as long as the log
  // itself.
  std::vector<Connection> connections;

  void attach(SystemEventMonitor& monitor) {
    // Builds a handler that appends a fixed name. willSleep passes a SleepHold, so it gets its own
    // lambda that ignores the hold and keeps nothing.
    auto record = [this](const char* name) { return [this, name] { events.emplace_back(name); }; };
    connections.push_back(monitor.willSleep.connect(
        [this](const SystemEventMonitor::SleepHold&) { events.emplace_back("willSleep"); }));
    connections.push_back(monitor.didWake.connect(record("didWake")));
    connections.push_back(monitor.sessionDidResignActive.connect(record("resignActive")));
    connections.push_back(monitor.sessionDidBecomeActive.connect(record("becomeActive")));
    connections.push_back(monitor.screenLocked.connect(record("screenLocked")));
    connections.push_back(monitor.screenUnlocked.connect(record("screenUnlocked")));
    connections.push_back(monitor.screenParametersChanged.connect(record("screenChanged")));
  }
};

class SystemEventMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs a mock logind from its template on the private system bus, so each test starts with no
    // sessions and no inhibitors.
    logind = std::make_unique<DBusMock>(systemBus, QStringLiteral("org.freedesktop.login1"),
                                        QStringList{"--system", "--template", "logind"});
  }

  // Adds a session on seat0 for the given uid and returns its object path, built from the id (for
  // example "c1" gives ".../session/c1"). It uses EXPECT rather than ASSERT because gtest's ASSERT
  // can only return from void functions.
  QString addSession(const QString& id, uint uid, bool active = true) {
    auto reply =
        logind->mock(kManagerPath, QStringLiteral("AddSession"),
                     {id, QStringLiteral("seat0"), uid, QStringLiteral("someone"), active});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    return QStringLiteral("/org/freedesktop/login1/session/") + id;
  }

  // The log is attached before start() so that signals raised during startup are recorded too. A
  // nullopt sessionId stands for XDG_SESSION_ID being unset, as the session test cases show.
  std::unique_ptr<SystemEventMonitor> startMonitor(std::optional<QString> sessionId) {
    SystemEventMonitor::Options options;
    options.sessionId = std::move(sessionId);
    auto monitor = std::make_unique<SystemEventMonitor>(systemBus.connect(), sessionBus.connect(),
                                                        loop, options);
    log.attach(*monitor);
    monitor->start();
    return monitor;
  }

  // Walks the (what, who, why, mode, uid, pid) array from ListInhibitors. Each entry must be a
  // sleep delay lock, so the count is how many sleep inhibitors are currently open.
  int inhibitorCount() {
    auto reply = logind->call(kManagerPath, kManager, QStringLiteral("ListInhibitors"));
    const auto argument = reply.arguments().value(0).value<QDBusArgument>();
    int count = 0;
    argument.beginArray();
    while (!argument.atEnd()) {
      QString what, who, why, mode;
      uint uid = 0, pid = 0;
      argument.beginStructure();
      argument >> what >> who >> why >> mode >> uid >> pid;
      argument.endStructure();
      EXPECT_EQ(what, QStringLiteral("sleep"));
      EXPECT_EQ(mode, QStringLiteral("delay"));
      ++count;
    }
    argument.endArray();
    return count;
  }

  void setSessionProperty(const QString& path, const QString& name, bool value) {
    auto reply = logind->mock(path, QStringLiteral("UpdateProperties"),
                              {kSession, QVariantMap{{name, value}}});
    // An ASSERT failure here ends only this helper; the calling test keeps running with the
    // failure recorded.
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  }

  // The buses are declared before logind so that, with reverse destruction order, they outlive the
  // mock that runs on them.
  PrivateBus systemBus;
  PrivateBus sessionBus;
  std::unique_ptr<DBusMock> logind;
  VirtualTaskLoop loop;
  EventLog log;
};

TEST_F(SystemEventMonitorTest, SleepIsDelayedUntilTheLockHandlerHasRun) {
  // On start the monitor takes one sleep delay inhibitor. PrepareForSleep(true) runs willSleep
  // while logind is still waiting, and a handler can copy the hold to stretch the delay.
  auto monitor = startMonitor(std::nullopt);
  ASSERT_TRUE(pollUntil([&] { return monitor->holdsSleepInhibitor(); }));
  ASSERT_EQ(inhibitorCount(), 1);

  // The handler runs while logind still waits for us, and may keep the delay a little longer.
  int inhibitorsSeenByHandler = -1;
  SystemEventMonitor::SleepHold kept;
  auto connection = monitor->willSleep.connect([&](const SystemEventMonitor::SleepHold& hold) {
    inhibitorsSeenByHandler = inhibitorCount();
    kept = hold;
  });
  logind->emitSignal(kManagerPath, QString(), QStringLiteral("PrepareForSleep"), "b", {true});
  ASSERT_TRUE(pollUntil([&] { return inhibitorsSeenByHandler != -1; }));
  EXPECT_EQ(inhibitorsSeenByHandler, 1);
  EXPECT_FALSE(monitor->holdsSleepInhibitor());
  // Lets any pending work run, so a release that came too early would show up in the count below.
  settle();
  EXPECT_EQ(inhibitorCount(), 1) << "released while the handler still held it";
  // Dropping the last copy of the hold is what frees the delay lock.
  kept.reset();
  EXPECT_TRUE(pollUntil([&] { return inhibitorCount() == 0; }));

  // On wake the monitor takes a fresh inhibitor for the next sleep and emits didWake.
  logind->emitSignal(kManagerPath, QString(), QStringLiteral("PrepareForSleep"), "b", {false});
  ASSERT_TRUE(pollUntil([&] { return monitor->holdsSleepInhibitor(); }));
  EXPECT_EQ(inhibitorCount(), 1);
  EXPECT_EQ(log.events, (std::vector<std::string>{"willSleep", "didWake"}));
}

TEST_F(SystemEventMonitorTest, SleepWithoutAKeptHoldReleasesTheInhibitorAtOnce) {
  // No handler keeps a copy here; only the log's handler sees the hold and drops it, so the lock
  // is freed right after willSleep.
  auto monitor = startMonitor(std::nullopt);
  ASSERT_TRUE(pollUntil([&] { return monitor->holdsSleepInhibitor(); }));
  logind->emitSignal(kManagerPath, QString(), QStringLiteral("PrepareForSleep"), "b", {true});
  EXPECT_TRUE(pollUntil([&] { return inhibitorCount() == 0; }));
  EXPECT_EQ(log.events, std::vector<std::string>{"willSleep"});
}

TEST_F(SystemEventMonitorTest, FindsThisUsersSession) {
  const uint me = ::getuid();
  struct Case {
    const char* name;
    std::optional<QString> sessionId;
    bool byPid;  // logind answers GetSessionByPID with "mine"
    QString expected;
  };
  const QString mine = QStringLiteral("/org/freedesktop/login1/session/mine");
  const std::vector<Case> cases = {
      // Cases without GetSessionByPID come first: the mock cannot forget a method.
      {"the session named by XDG_SESSION_ID", QStringLiteral("mine"), false, mine},
      {"none when only another user's session is offered", QStringLiteral("theirs"), false,
       QString()},
      {"by process when XDG_SESSION_ID names another user's session", QStringLiteral("theirs"),
       true, mine},
      {"by process when XDG_SESSION_ID is not set", std::nullopt, true, mine},
  };
  addSession(QStringLiteral("mine"), me);
  // Owned by uid me + 1, so "theirs" always belongs to a different user and must not be chosen.
  addSession(QStringLiteral("theirs"), me + 1);
  bool byPidAdded = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.byPid && !byPidAdded) {
      // The mock method's body answers with the "mine" path whatever pid is passed.
      logind->mock(kManagerPath, QStringLiteral("AddMethod"),
                   {kManager, QStringLiteral("GetSessionByPID"), QStringLiteral("u"),
                    QStringLiteral("o"), QStringLiteral("ret = '") + mine + QStringLiteral("'")});
      byPidAdded = true;
    }
    ASSERT_EQ(c.byPid, byPidAdded);
    auto monitor = startMonitor(c.sessionId);
    if (c.expected.isEmpty()) {
      // There is no event to wait for when nothing should be found, so it waits a fixed second and
      // then checks that no path was set.
      settle(1.0);
      EXPECT_FALSE(monitor->sessionPath().has_value());
    } else {
      ASSERT_TRUE(pollUntil([&] { return monitor->sessionPath().has_value(); }));
      EXPECT_EQ(*monitor->sessionPath(), c.expected);
    }
  }
}

TEST_F(SystemEventMonitorTest, SessionActiveAndLockedHintChangesAreReportedOnce) {
  const QString path = addSession(QStringLiteral("c1"), ::getuid());
  auto monitor = startMonitor(QStringLiteral("c1"));
  ASSERT_TRUE(pollUntil([&] { return monitor->sessionPath().has_value(); }));

  // The session was added active, so this first update changes nothing and must not emit.
  setSessionProperty(path, QStringLiteral("Active"), true);  // unchanged: nothing
  setSessionProperty(path, QStringLiteral("Active"), false);
  setSessionProperty(path, QStringLiteral("Active"), true);
  setSessionProperty(path, QStringLiteral("LockedHint"), true);
  setSessionProperty(path, QStringLiteral("LockedHint"), true);  // unchanged: nothing
  setSessionProperty(path, QStringLiteral("LockedHint"), false);
  // Calling Lock directly, rather than through LockedHint, must still give screenLocked; that is
  // the last expected event.
  logind->call(path, kSession, QStringLiteral("Lock"));  // loginctl lock-session

  const std::vector<std::string> expected = {"resignActive", "becomeActive", "screenLocked",
                                             "screenUnlocked", "screenLocked"};
  // Waits until enough events have arrived, then settles so any extra or duplicate event would
  // make the comparison below fail.
  EXPECT_TRUE(pollUntil([&] { return log.events.size() >= expected.size(); }));
  settle();
  EXPECT_EQ(log.events, expected);
}

TEST_F(SystemEventMonitorTest, ScreenSaverSignalsCountOnlyFromTheRealService) {
  auto monitor = startMonitor(std::nullopt);
  const QString path = QStringLiteral("/org/gnome/ScreenSaver");
  const QString interface = QStringLiteral("org.gnome.ScreenSaver");
  // Another program on the session bus sends the same signal from the same path: ignored.
  DBusMock impostor(sessionBus, QStringLiteral("org.example.Impostor"),
                    {"--session", "org.example.Impostor", path, interface});
  // The real service owns the org.gnome.ScreenSaver name; the impostor uses the same path and
  // interface under a different bus name.
  DBusMock saver(sessionBus, interface, {"--session", interface, path, interface});
  // Waits until both mocks are on the bus before any signal is sent.
  settle();

  impostor.emitSignal(path, interface, QStringLiteral("ActiveChanged"), "b", {true});
  settle();
  EXPECT_TRUE(log.events.empty());

  // ActiveChanged(true) maps to screenLocked and ActiveChanged(false) to screenUnlocked.
  saver.emitSignal(path, interface, QStringLiteral("ActiveChanged"), "b", {true});
  saver.emitSignal(path, interface, QStringLiteral("ActiveChanged"), "b", {false});
  EXPECT_TRUE(pollUntil([&] { return log.events.size() >= 2; }));
  EXPECT_EQ(log.events, (std::vector<std::string>{"screenLocked", "screenUnlocked"}));
}

// Screen changes come in bursts (an output appears, then takes its mode, then moves): the first
// is reported at once, and the burst's end once more when anything followed it.
TEST(SystemEventMonitorScreens, BurstsOfScreenChangesAreCoalesced) {
  struct Case {
    const char* name;
    std::vector<double> changesAt;  // seconds after the start
    std::vector<double> expectedReportsAt;
  };
  // In the burst the trailing report comes 1.0 s after the last change (1.4 → 2.4). Changes at 0
  // and 3 are far enough apart that each is reported at once.
  const std::vector<Case> cases = {
      {"a single change", {0}, {0}},
      {"a burst", {0, 0.2, 0.5, 1.4}, {0, 2.4}},
      {"two separate changes", {0, 3}, {0, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualTaskLoop loop(0);
    // No bus is needed: changes come in through noteScreenChange, and all timing comes from the
    // virtual loop.
    SystemEventMonitor monitor(QDBusConnection(QString()), QDBusConnection(QString()), loop, {});
    std::vector<double> reports;
    auto connection =
        monitor.screenParametersChanged.connect([&] { reports.push_back(loop.now()); });
    for (double at : c.changesAt) {
      // Moves the virtual clock to the absolute time `at`; for example, from 0.5 to 1.4 it
      // advances by 0.9.
      loop.advance(at - loop.now());
      monitor.noteScreenChange();
    }
    // Runs well past the burst so any pending trailing report fires before the check.
    loop.advance(10);
    EXPECT_EQ(reports, c.expectedReportsAt);
  }
}

}  // namespace
}  // namespace quellmar
