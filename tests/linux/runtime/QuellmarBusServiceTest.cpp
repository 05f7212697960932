// SPDX-License-Identifier: GPL-3.0-or-later
#include "dbus/QuellmarBusService.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <future>
#include <string>
#include <tuple>
#include <vector>

#include "support/BusTestBed.h"
#include "support/PropertiesRecorder.h"

namespace quellmar {
namespace {

using testing::pollUntil;
using testing::PrivateBus;
using testing::settle;

// Tests the session-bus service that exposes Quellmar's status and a few protective commands. Each
// test publishes a QuellmarBusService on one connection of a private bus and calls it from a
// second connection, as another process would. FakeProgram stands in for the running program:
// target() hands the service getters for its fields and callbacks that log each command. A call
// that arrives before setTarget is answered only once the target is set, as the late-starter test
// shows. The bus name, path and interface are taken from the service's own constants.
const QString kService = QString::fromLatin1(QuellmarBusService::kServiceName);
const QString kPath = QString::fromLatin1(QuellmarBusService::kObjectPath);
const QString kInterface = QString::fromLatin1(QuellmarBusService::kInterface);
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// A stand-in for the running program that records what the bus asked of it.
struct FakeProgram {
  QString status = QStringLiteral("Protection is on");
  bool isEnabled = true;
  bool isStricter = false;
  bool stricterCanStart = true;
  std::vector<std::string> calls;

  // Filled positionally: three getters (status, enabled, stricter), then the lockAllNow,
  // startLockOnEveryReturn and showMainWindow callbacks; the last two members are left
  // default-constructed.
  QuellmarBusService::Target target() {
    return {
        [this] { return status; },
        [this] { return isEnabled; },
        [this] { return isStricter; },
        [this] { calls.emplace_back("lockAllNow"); },
        [this] {
          calls.emplace_back("startLockOnEveryReturn");
          // The stricter mode turns on only when stricterCanStart allows it and never turns off
          // here. A refused start still logs the call but leaves isStricter false, and the table
          // then expects kErrorNotStarted.
          isStricter = isStricter || stricterCanStart;
        },
        [this] { calls.emplace_back("showMainWindow"); },
        {},
        {},
    };
  }
};

class QuellmarBusServiceTest : public ::testing::Test {
 protected:
  // Sends a method call from the client connection with a 10000 ms call timeout and returns
  // whatever reply arrived.
  QDBusMessage call(const QString& interface, const QString& method,
                    const QVariantList& arguments = {}) {
    auto message = QDBusMessage::createMethodCall(kService, kPath, interface, method);
    message.setArguments(arguments);
    // The service answers from this thread's event loop: wait for it without blocking it.
    auto pending = client.asyncCall(message, 10000);
    pollUntil([&] { return pending.isFinished(); });
    return pending.reply();
  }

  PrivateBus bus;
  // Both connections join the same private bus: the service owns its name on `server`, while
  // `client` reaches it like any other process.
  QDBusConnection server = bus.connect();
  QDBusConnection client = bus.connect();
  FakeProgram program;
};

TEST_F(QuellmarBusServiceTest, MethodsOnlyStrengthenProtection) {
  QuellmarBusService service(server);
  ASSERT_TRUE(service.publish());
  service.setTarget(program.target());

  struct Case {
    const char* method;
    bool enabled;
    bool stricterCanStart;
    QString expectedError;  // empty: success
    std::vector<std::string> expectedCalls;
  };
  const std::vector<Case> cases = {
      {"LockAllNow", true, true, {}, {"lockAllNow"}},
      {"LockAllNow", false, true, QuellmarBusService::kErrorProtectionOff, {}},
      {"StartLockOnEveryReturn",
       true,
       false,
       QuellmarBusService::kErrorNotStarted,
       {"startLockOnEveryReturn"}},
      {"StartLockOnEveryReturn", true, true, {}, {"startLockOnEveryReturn"}},
      {"ShowMainWindow", true, true, {}, {"showMainWindow"}},
      // Nothing that would weaken protection exists, whatever it is called.
      {"Unlock", true, true, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), {}},
      {"DisableProtection",
       true,
       true,
       QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
       {}},
      {"EndLockOnEveryReturn",
       true,
       true,
       QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
       {}},
      {"Quit", true, true, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    // The fake is reset for each row, so calls and the stricter flag from an earlier row do not
    // carry over.
    program = FakeProgram{};
    program.isEnabled = c.enabled;
    program.stricterCanStart = c.stricterCanStart;
    const auto reply = call(kInterface, QString::fromLatin1(c.method));
    if (c.expectedError.isEmpty()) {
      EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    } else {
      // For error rows only the error name is checked. The calls list is still compared, so
      // LockAllNow with protection off must never reach the program.
      EXPECT_EQ(reply.errorName(), c.expectedError);
    }
    EXPECT_EQ(program.calls, c.expectedCalls);
  }
}

TEST_F(QuellmarBusServiceTest, PropertiesAreReadOnlyAndAnnounceChanges) {
  QuellmarBusService service(server);
  ASSERT_TRUE(service.publish());
  service.setTarget(program.target());

  // GetAll returns an a{sv} dictionary wrapped in a QDBusArgument; qdbus_cast turns it into a
  // QVariantMap.
  const auto all = call(kProperties, QStringLiteral("GetAll"), {kInterface});
  ASSERT_EQ(all.type(), QDBusMessage::ReplyMessage);
  const auto values = qdbus_cast<QVariantMap>(all.arguments().value(0).value<QDBusArgument>());
  EXPECT_EQ(values.value(QStringLiteral("Status")).toString(), QStringLiteral("Protection is on"));
  EXPECT_EQ(values.value(QStringLiteral("IsEnabled")).toBool(), true);
  EXPECT_EQ(values.value(QStringLiteral("IsLockOnEveryReturnActive")).toBool(), false);

  const auto set =
      call(kProperties, QStringLiteral("Set"),
           {kInterface, QStringLiteral("IsEnabled"), QVariant::fromValue(QDBusVariant(false))});
  // Set is refused as read-only, and the program's own value is left as it was.
  EXPECT_EQ(set.errorName(), QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly"));
  EXPECT_TRUE(program.isEnabled);

  testing::PropertiesRecorder recorder(client, kService, kPath);
  // Gives the recorder's subscription time to take effect before any change is published.
  settle();
  program.status = QStringLiteral("All apps locked");
  // Each publishChanges call is expected to announce only the properties whose values differ from
  // the last announcement: first Status alone, then IsLockOnEveryReturnActive alone.
  service.publishChanges();
  service.publishChanges();  // nothing new: no second announcement
  program.isStricter = true;
  service.publishChanges();
  ASSERT_TRUE(pollUntil([&] { return recorder.changes.size() >= 2; }));
  // Waits again after reaching two, so that a late third announcement would still be caught by the
  // exact count.
  settle();
  ASSERT_EQ(recorder.changes.size(), 2u);
  EXPECT_EQ(recorder.changes[0],
            (QVariantMap{{QStringLiteral("Status"), QStringLiteral("All apps locked")}}));
  EXPECT_EQ(recorder.changes[1],
            (QVariantMap{{QStringLiteral("IsLockOnEveryReturnActive"), true}}));
}

TEST_F(QuellmarBusServiceTest, CallersOfAnotherUserAreRefused) {
  // The second argument sets a user id other than the test process's own, so every call from this
  // client comes from a user the service refuses.
  QuellmarBusService service(server, ::getuid() + 1);
  ASSERT_TRUE(service.publish());
  service.setTarget(program.target());
  for (const auto& [interface, method, arguments] :
       std::vector<std::tuple<QString, QString, QVariantList>>{
           {kInterface, QStringLiteral("LockAllNow"), {}},
           {kInterface, QStringLiteral("ShowMainWindow"), {}},
           {kProperties, QStringLiteral("Get"), {kInterface, QStringLiteral("Status")}},
       }) {
    SCOPED_TRACE(method.toStdString());
    EXPECT_EQ(call(interface, method, arguments).errorName(),
              QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
  }
  // Refused calls must not reach the program at all.
  EXPECT_TRUE(program.calls.empty());
}

TEST_F(QuellmarBusServiceTest, OneInstancePerSessionAndLateStartersAreWaitedFor) {
  QuellmarBusService first(server);
  ASSERT_TRUE(first.publish());
  // The name is already owned by the first service, so a second one on another connection cannot
  // publish.
  QuellmarBusService second(bus.connect());
  EXPECT_FALSE(second.publish());

  // A second start asks the first to show its window; the first is still building its runtime
  // and answers only once that is done.
  const QString address = bus.address();
  // The second start runs on its own thread with its own named connection, because this thread's
  // event loop must keep running for the first service to answer.
  auto asked = std::async(std::launch::async, [address] {
    auto connection = QDBusConnection::connectToBus(address, QStringLiteral("second-start"));
    auto result = callRunningQuellmar(connection, QStringLiteral("ShowMainWindow"));
    QDBusConnection::disconnectFromBus(QStringLiteral("second-start"));
    return result;
  });
  settle(0.5);
  // Half a second passes with no target set, and the request has not reached the program yet.
  EXPECT_TRUE(program.calls.empty());
  first.setTarget(program.target());
  ASSERT_TRUE(pollUntil(
      [&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  // nullopt means the running instance handled the request; the next test shows the text returned
  // when nothing answers.
  EXPECT_EQ(asked.get(), std::nullopt);
  EXPECT_EQ(program.calls, std::vector<std::string>{"showMainWindow"});
}

TEST_F(QuellmarBusServiceTest, CallingWhenNothingRunsSaysSo) {
  // No service is published in this test, so nothing owns the name on the private bus.
  const auto result = callRunningQuellmar(client, QStringLiteral("LockAllNow"));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, QStringLiteral("Quellmar is not running."));
}

}  // namespace
}  // namespace quellmar
