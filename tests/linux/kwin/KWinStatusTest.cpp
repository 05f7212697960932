// SPDX-License-Identifier: GPL-3.0-or-later
// What the program says about protection in a Plasma Wayland session, against a stand-in KWin on
// a private bus and a script driven by hand: the Behavior tab's panel, the App Lock page's
// headline and the status line of the tray and the bus.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTemporaryDir>
#include <fstream>
#include <memory>

#include "app/MainWindow.h"
#include "bridge/ShellWorkspace.h"
#include "kwin/KWinBridge.h"
#include "kwin/KWinBridgeProtocol.h"
#include "kwin/KWinMonitoringStatus.h"
#include "kwin/KWinWindowMonitor.h"
#include "services/QuellmarRuntime.h"
#include "support/BusTestBed.h"
#include "support/FakeApplications.h"
#include "support/FakeAuthenticator.h"
#include "support/FakeShield.h"
#include "tasks/QtTaskLoop.h"

namespace quellmar {
namespace {

using testing::pollUntil;

// Settings written to disk before the runtime starts: one locked app under the whenYouLeave rule,
// the same default rule, and protection enabled. The state command the script acknowledges later
// is expected to carry this list.
constexpr const char* kSettings =
    R"({"apps":[{"bundleIdentifier":"org.example.Notes.desktop","displayName":"Notes",)"
    R"("rule":"whenYouLeave"}],"defaultRule":"whenYouLeave","isEnabled":true,"version":1})";

// The script's two calls, made from KWin's connection; answers the reply once it came.
QDBusMessage callBridge(QDBusConnection& kwin, const QString& method, const QJsonObject& argument) {
  // The call goes to Quellmar's well-known name on the bridge's object path and interface, so it
  // reaches the KWinBridge published in the test, with KWin's connection as its sender.
  auto message = QDBusMessage::createMethodCall(
      QStringLiteral("io.quellmar.Quellmar"), QString::fromLatin1(kwinbridge::kObjectPath),
      QString::fromLatin1(kwinbridge::kInterface), method);
  // The only argument is the JSON object, serialised compactly as one UTF-8 string.
  message << QString::fromUtf8(QJsonDocument(argument).toJson(QJsonDocument::Compact));
  // The call is asynchronous and is awaited by polling, so the event loop keeps turning meanwhile;
  // the bridge that answers lives in this same process. If the poll gives up, an expectation fails
  // and whatever reply exists is returned.
  QDBusPendingCall call = kwin.asyncCall(message);
  EXPECT_TRUE(pollUntil([&call] { return call.isFinished(); }));
  return call.reply();
}

// Adds the envelope fields each report carries here: version 1, session "s1", the given sequence
// number and a time of 0. These keys overwrite any of the same name in fields. seq is passed as a
// double because QJsonValue stores numbers that way.
QJsonObject scriptMessage(std::int64_t seq, QJsonObject fields) {
  fields.insert(QStringLiteral("v"), 1);
  fields.insert(QStringLiteral("session"), QStringLiteral("s1"));
  fields.insert(QStringLiteral("seq"), static_cast<double>(seq));
  fields.insert(QStringLiteral("t"), 0);
  return fields;
}

// The headline of the App Lock page: the one label that speaks of protection.
QString headline(QWidget& window) {
  // Returns the text of the first label under the window that starts with "Protection is". If
  // there is none, the empty string returned never equals an expected status.
  for (auto* label : window.findChildren<QLabel*>()) {
    if (label->text().startsWith(QStringLiteral("Protection is"))) {
      return label->text();
    }
  }
  return {};
}

TEST(KWinStatusTest, ProtectionIsOnOnlyWhileTheScriptEnforcesAnAcknowledgedList) {
  // A bus of the test's own, so the service names registered below cannot clash with those of a
  // real session.
  testing::PrivateBus bus;
  QtTaskLoop loop;
  QDBusConnection quellmar = bus.connect();
  ASSERT_TRUE(quellmar.registerService(QStringLiteral("io.quellmar.Quellmar")));
  // The bridge is published before any KWin connection exists, so the first step sees Quellmar on
  // the bus and KWin absent.
  KWinBridge bridge(quellmar, loop, KWinBridge::Timing{300, 5000, 500, 0});
  ASSERT_TRUE(bridge.publish());
  // The workspace is given this process's pid and a callback that returns std::nullopt for every
  // BridgeWindow it is handed.
  ShellWorkspace workspace(bridge, loop, static_cast<std::int32_t>(::getpid()),
                           [](const BridgeWindow&) { return std::nullopt; });

  QTemporaryDir dir;
  const std::string settings = dir.filePath(QStringLiteral("protection.json")).toStdString();
  // The file must exist before QuellmarRuntime::create, which is given only its path.
  std::ofstream(settings, std::ios::binary) << kSettings;
  QuellmarRuntime::Services services;
  services.loop = &loop;
  services.settingsFile = settings;
  services.workspace = &workspace;
  services.makeAuthenticator = [] { return std::make_shared<testing::FakeAuthenticator>(); };
  services.makeShield = [] { return std::make_shared<testing::FakeShield>(); };
  services.makeApplications = [] { return std::make_shared<testing::FakeApplications>(); };
  // The runtime builds its window monitor through this factory, over the very bridge and workspace
  // the test drives, so the script calls made below reach the runtime.
  services.makeWindowMonitor = [&](QuellmarRuntime::MinimizeAction onMinimize) {
    return std::make_unique<KWinWindowMonitor>(bridge, workspace, std::move(onMinimize));
  };
  auto runtime = QuellmarRuntime::create(std::move(services));
  int runtimeChanges = 0;
  // Counts every emission of changed. The connection is kept in a named variable that lives as
  // long as the test.
  auto counting = runtime->changed.connect([&runtimeChanges] { ++runtimeChanges; });
  MainWindow window(runtime, [] {});
  window.show();
  auto* panel = window.findChild<KWinMonitoringStatus*>();
  ASSERT_NE(panel, nullptr) << "the Behavior tab shows the script's status";

  // Created only in the second step, so the first step runs with no KWin on the bus. Later steps
  // capture this pointer by reference and reuse it.
  std::unique_ptr<QDBusConnection> kwin;
  // Each step acts on the bus or on the script. It then names the status line expected of the
  // runtime, which is also expected in the App Lock headline, and the text expected in the
  // Behavior panel.
  struct Step {
    const char* name;
    std::function<void()> act;
    QString statusLine;  // empty: the coordinator's own
    QString panel;
  };
  const Step steps[] = {
      {"KWin has not started", [] {},
       QStringLiteral("Protection is not working: KWin is not running"),
       QStringLiteral("KWin is not running")},
      {"KWin runs, its script not yet",
       [&] {
         // A second connection on the same private bus takes KWin's service name. The script has
         // reported nothing yet.
         kwin = std::make_unique<QDBusConnection>(bus.connect());
         kwin->registerService(QString::fromLatin1(kwinbridge::kKWinService));
       },
       QStringLiteral("Protection is not working: Quellmar’s KWin script is not running"),
       QStringLiteral("Quellmar’s KWin script is not running")},
      {"the script says hello",
       [&] {
         // The hello has seq 0. It makes the script known, but protection only counts as starting
         // until the list is acknowledged.
         callBridge(*kwin, QStringLiteral("Report"),
                    scriptMessage(0, {{QStringLiteral("kind"), QStringLiteral("hello")}}));
       },
       QStringLiteral("Protection is starting: waiting for Quellmar’s KWin script"),
       QStringLiteral("Waiting for Quellmar’s KWin script")},
      {"the script acknowledges the locked apps",
       [&] {
         // Asks the bridge for pending commands, with nothing acknowledged yet (acked 0), in the
         // same session "s1" that the reports use.
         const QJsonObject cursor{{QStringLiteral("v"), 1},
                                  {QStringLiteral("session"), QStringLiteral("s1")},
                                  {QStringLiteral("acked"), 0}};
         const auto reply = callBridge(*kwin, QStringLiteral("Next"), cursor);
         // The reply's first argument is a JSON string. Its "commands" array is read, and its last
         // entry must be the state command.
         const auto commands =
             QJsonDocument::fromJson(reply.arguments().value(0).toString().toUtf8())
                 .object()
                 .value(QStringLiteral("commands"))
                 .toArray();
         ASSERT_FALSE(commands.isEmpty()) << "the runtime's list goes to the new script";
         const auto state = commands.last().toObject();
         ASSERT_EQ(state.value(QStringLiteral("kind")).toString(), QStringLiteral("state"));
         // The ack echoes that command's serial and generation, with seq 1 following the hello's
         // 0. Only after this does the status line become the coordinator's own.
         callBridge(*kwin, QStringLiteral("Report"),
                    scriptMessage(
                        1, {{QStringLiteral("kind"), QStringLiteral("ack")},
                            {QStringLiteral("serial"), state[QStringLiteral("serial")]},
                            {QStringLiteral("generation"), state[QStringLiteral("generation")]}}));
       },
       QString(), QStringLiteral("KWin keeps locked apps minimized")},
      {"KWin goes away",
       [&] { kwin->unregisterService(QString::fromLatin1(kwinbridge::kKWinService)); },
       QStringLiteral("Protection is not working: KWin is not running"),
       QStringLiteral("KWin is not running")},
  };
  // The steps run in order, each building on the bus state the one before left behind.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    const int changesBefore = runtimeChanges;
    step.act();
    // For the acknowledged step the expectation is read from the coordinator right after act()
    // returns. The check further down pins it to "Protection is on".
    const QString expected = step.statusLine.isEmpty()
                                 ? QString::fromStdString(runtime->coordinator().status())
                                 : step.statusLine;
    // Each check polls, because status changes arrive through the event loop and not synchronously
    // with act().
    EXPECT_TRUE(pollUntil([&] {
      return QString::fromStdString(runtime->statusLine()) == expected;
    })) << runtime->statusLine();
    EXPECT_TRUE(pollUntil([&] { return panel->statusText() == step.panel; }))
        << panel->statusText().toStdString();
    EXPECT_TRUE(pollUntil([&] { return headline(window) == expected; }))
        << headline(window).toStdString();
    if (step.statusLine.isEmpty()) {
      // Seen where it is true, so its absence elsewhere means something.
      EXPECT_EQ(expected, QStringLiteral("Protection is on"));
    }
    // The first step changes nothing, so only the later steps must raise the change count.
    if (&step != &steps[0]) {
      EXPECT_GT(runtimeChanges, changesBefore) << "the tray and the bus are told";
    }
  }
}

}  // namespace
}  // namespace quellmar
