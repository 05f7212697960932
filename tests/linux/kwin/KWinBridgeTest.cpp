// SPDX-License-Identifier: GPL-3.0-or-later
// Quellmar's end of the KWin bridge on a private bus, against a stand-in KWin (its scripting
// object and the org.kde.KWin name) and a stand-in script that speaks the protocol by hand.
#include "kwin/KWinBridge.h"

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <memory>
#include <optional>
#include <vector>

#include "bridge/ShellWorkspace.h"
#include "kwin/KWinBridgeProtocol.h"
#include "kwin/KWinScriptLoader.h"
#include "support/BusTestBed.h"
#include "tasks/QtTaskLoop.h"

namespace quellmar {
namespace {

using testing::pollUntil;
using testing::settle;

// KWin's scripting object: records what Quellmar asks of it.
class FakeScripting final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.kwin.Scripting")
 public:
  QStringList calls;
 public Q_SLOTS:
  int loadScript(const QString& path, const QString& plugin) {
    calls << QStringLiteral("loadScript ") + path + QStringLiteral(" ") + plugin;
    return 7;
  }
  void start() { calls << QStringLiteral("start"); }
  bool unloadScript(const QString& plugin) {
    calls << QStringLiteral("unloadScript ") + plugin;
    return true;
  }
};

// A KWin on the bus: owns org.kde.KWin and serves /Scripting.
struct FakeKWin {
  explicit FakeKWin(testing::PrivateBus& bus) : connection(bus.connect()) {
    connection.registerObject(QStringLiteral("/Scripting"), &scripting,
                              QDBusConnection::ExportAllSlots);
    connection.registerService(QString::fromLatin1(kwinbridge::kKWinService));
  }
  QDBusConnection connection;
  FakeScripting scripting;
};

// The script's side, by hand, over any connection (KWin's, or an impostor's).
class FakeScript {
 public:
  FakeScript(QDBusConnection connection, QString session)
      : connection_(std::move(connection)), session_(std::move(session)) {}

  void report(QJsonObject fields) {
    fields.insert(QStringLiteral("v"), 1);
    fields.insert(QStringLiteral("session"), session_);
    if (!fields.contains(QStringLiteral("seq"))) {
      fields.insert(QStringLiteral("seq"), static_cast<double>(sequence_));
    }
    ++sequence_;
    fields.insert(QStringLiteral("t"), 0);
    raw(QString::fromUtf8(QJsonDocument(fields).toJson(QJsonDocument::Compact)));
  }
  void raw(const QString& text) { call(QStringLiteral("Report"), text); }
  void hello() {
    sequence_ = 0;
    report({{QStringLiteral("kind"), QStringLiteral("hello")}});
  }
  static QJsonObject window(const QString& desktopFile, int pid, bool minimized = false) {
    return {{QStringLiteral("id"), desktopFile + QString::number(pid)},
            {QStringLiteral("desktopFile"), desktopFile},
            {QStringLiteral("pid"), pid},
            {QStringLiteral("normal"), true},
            {QStringLiteral("minimized"), minimized},
            {QStringLiteral("active"), false}};
  }
  // Starts a poll; its answer (the commands, or an error) lands in `answer`.
  void poll() {
    answer.reset();
    pollError = false;
    QJsonObject cursor{{QStringLiteral("v"), 1},
                       {QStringLiteral("session"), session_},
                       {QStringLiteral("acked"), static_cast<double>(acknowledged)}};
    auto* watcher = new QDBusPendingCallWatcher(
        call(QStringLiteral("Next"),
             QString::fromUtf8(QJsonDocument(cursor).toJson(QJsonDocument::Compact))));
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, [this](QDBusPendingCallWatcher* self) {
          self->deleteLater();
          const QDBusMessage reply = self->reply();
          if (reply.type() == QDBusMessage::ErrorMessage) {
            pollError = true;
            return;
          }
          answer = QJsonDocument::fromJson(reply.arguments().value(0).toString().toUtf8())
                       .object()
                       .value(QStringLiteral("commands"))
                       .toArray();
          for (const auto& command : *answer) {
            acknowledged = std::max<std::int64_t>(
                acknowledged, command.toObject().value(QStringLiteral("serial")).toInt());
          }
        });
  }
  // Polls and waits for the answer; the commands it carried.
  QJsonArray next() {
    poll();
    EXPECT_TRUE(pollUntil([this] { return answer.has_value() || pollError; }));
    return answer.value_or(QJsonArray());
  }

  std::optional<QJsonArray> answer;
  bool pollError = false;
  std::int64_t acknowledged = 0;

 private:
  QDBusPendingCall call(const QString& method, const QString& argument) {
    auto message = QDBusMessage::createMethodCall(
        QStringLiteral("io.quellmar.Quellmar"), QString::fromLatin1(kwinbridge::kObjectPath),
        QString::fromLatin1(kwinbridge::kInterface), method);
    message << argument;
    return connection_.asyncCall(message);
  }

  QDBusConnection connection_;
  QString session_;
  std::int64_t sequence_ = 0;
};

Task<void> store(Task<bool> task, std::shared_ptr<std::optional<bool>> into) {
  *into = co_await std::move(task);
}

class KWinBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    quellmar = bus.connect();
    ASSERT_TRUE(quellmar.registerService(QStringLiteral("io.quellmar.Quellmar")));
    kwin = std::make_unique<FakeKWin>(bus);
    bridge = std::make_unique<KWinBridge>(quellmar, loop, KWinBridge::Timing{300, 5000, 500, 0});
    loader = std::make_unique<KWinScriptLoader>(quellmar, QStringLiteral("/opt/quellmar.js"));
    // As the KWin backend does: whenever the bridge wants the script, the loader loads it.
    wanted = bridge->scriptWanted.connect([this] {
      ++scriptWanted;
      loader->load();
    });
    reports = bridge->reported.connect([this](const BridgeReport& r) { seen.push_back(r); });
    ASSERT_TRUE(bridge->publish());
  }

  // A script in KWin that has said hello and taken the state Quellmar had for it.
  std::unique_ptr<FakeScript> connectedScript(const QString& session = QStringLiteral("s1")) {
    auto script = std::make_unique<FakeScript>(kwin->connection, session);
    EXPECT_TRUE(pollUntil([this] { return bridge->kwinOwner().has_value(); }));
    script->hello();
    EXPECT_TRUE(pollUntil([this] { return bridge->isScriptConnected(); }));
    return script;
  }

  std::shared_ptr<std::optional<bool>> minimizeNotes() {
    auto result = std::make_shared<std::optional<bool>>();
    spawn(loop, store(bridge->minimize(42, "org.example.Notes.desktop"), result));
    return result;
  }

  testing::PrivateBus bus;
  QtTaskLoop loop;
  QDBusConnection quellmar{QString()};
  std::unique_ptr<FakeKWin> kwin;
  std::unique_ptr<KWinBridge> bridge;
  std::unique_ptr<KWinScriptLoader> loader;
  int scriptWanted = 0;
  std::vector<BridgeReport> seen;
  std::optional<Connection> wanted;
  std::optional<Connection> reports;
};

TEST_F(KWinBridgeTest, TheScriptIsLoadedIntoKWinAndAgainWhenKWinRestarts) {
  ASSERT_TRUE(pollUntil([this] { return kwin->scripting.calls.contains(QStringLiteral("start")); }))
      << kwin->scripting.calls.join(QStringLiteral("; ")).toStdString();
  EXPECT_EQ(scriptWanted, 1);
  // An earlier copy goes out first, with the unveil script an earlier Quellmar ran as it ended;
  // the new one is loaded by path under Quellmar's plugin name.
  EXPECT_EQ(kwin->scripting.calls,
            (QStringList{QStringLiteral("unloadScript io.quellmar.Quellmar"),
                         QStringLiteral("unloadScript io.quellmar.Quellmar.Unveil"),
                         QStringLiteral("loadScript /opt/quellmar.js io.quellmar.Quellmar"),
                         QStringLiteral("start")}));
  auto script = connectedScript();
  bridge->pushState({{QStringLiteral("protected"), QJsonArray{QStringLiteral("a.desktop")}}});
  EXPECT_EQ(script->next().at(0).toObject().value(QStringLiteral("kind")).toString(),
            QStringLiteral("state"));

  // KWin goes away and a new one takes its name: the old script's calls no longer count, and
  // the new KWin gets the script and, once it says hello, the same state again.
  kwin->connection.unregisterService(QString::fromLatin1(kwinbridge::kKWinService));
  FakeKWin restarted(bus);
  ASSERT_TRUE(
      pollUntil([&] { return restarted.scripting.calls.contains(QStringLiteral("start")); }));
  EXPECT_FALSE(bridge->isScriptConnected());
  script->report({{QStringLiteral("kind"), QStringLiteral("activated")},
                  {QStringLiteral("window"), FakeScript::window(QStringLiteral("a.desktop"), 5)},
                  {QStringLiteral("enforced"), false}});
  settle();
  EXPECT_TRUE(seen.empty());
  FakeScript fresh(restarted.connection, QStringLiteral("s2"));
  fresh.hello();
  ASSERT_TRUE(pollUntil([this] { return bridge->isScriptConnected(); }));
  const auto commands = fresh.next();
  ASSERT_EQ(commands.size(), 1);
  EXPECT_EQ(commands.at(0).toObject().value(QStringLiteral("generation")).toInt(), 1);
}

// As Quellmar ends, its script goes and the unveil script installed beside it is loaded and
// started, which gives the windows the script veiled their opacity back. The last call is waited
// for (the process ends right after), so this KWin answers from a thread of its own.
TEST(KWinScriptLoaderTest, AsQuellmarEndsItsScriptGoesAndTheUnveilScriptRuns) {
  testing::PrivateBus bus;
  QThread kwinThread;
  FakeScripting scripting;
  scripting.moveToThread(&kwinThread);
  kwinThread.start();
  QDBusConnection kwin = bus.connect();
  kwin.registerObject(QStringLiteral("/Scripting"), &scripting, QDBusConnection::ExportAllSlots);
  ASSERT_TRUE(kwin.registerService(QString::fromLatin1(kwinbridge::kKWinService)));

  KWinScriptLoader(bus.connect(), QStringLiteral("/opt/quellmar/quellmar.js")).unload();
  kwinThread.quit();
  kwinThread.wait();
  kwin.unregisterObject(QStringLiteral("/Scripting"));
  EXPECT_EQ(
      scripting.calls,
      (QStringList{
          QStringLiteral("unloadScript io.quellmar.Quellmar"),
          QStringLiteral("unloadScript io.quellmar.Quellmar.Unveil"),
          QStringLiteral("loadScript /opt/quellmar/quellmar-unveil.js io.quellmar.Quellmar.Unveil"),
          QStringLiteral("start")}));
}

TEST_F(KWinBridgeTest, CallsFromAnyOtherConnectionAreIgnored) {
  auto script = connectedScript();
  auto pending = minimizeNotes();
  const auto commands = script->next();
  ASSERT_EQ(commands.size(), 1);
  const int serial = commands.at(0).toObject().value(QStringLiteral("serial")).toInt();

  // Another program on the bus says the app is minimized, and asks for commands: nothing.
  FakeScript impostor(bus.connect(), QStringLiteral("s1"));
  impostor.report({{QStringLiteral("kind"), QStringLiteral("done")},
                   {QStringLiteral("serial"), serial},
                   {QStringLiteral("ok"), true},
                   {QStringLiteral("count"), 1},
                   {QStringLiteral("seq"), 1}});
  impostor.report({{QStringLiteral("kind"), QStringLiteral("unminimized")},
                   {QStringLiteral("window"), FakeScript::window(QStringLiteral("a.desktop"), 5)},
                   {QStringLiteral("enforced"), false}});
  impostor.poll();
  ASSERT_TRUE(pollUntil([&] { return impostor.pollError; }));
  EXPECT_TRUE(seen.empty());
  EXPECT_FALSE(pending->has_value());
  EXPECT_TRUE(bridge->isScriptConnected()) << "an impostor does not disturb the real script";

  // The real script's answer is the one that counts.
  script->report({{QStringLiteral("kind"), QStringLiteral("done")},
                  {QStringLiteral("serial"), serial},
                  {QStringLiteral("ok"), true},
                  {QStringLiteral("count"), 1}});
  ASSERT_TRUE(pollUntil([&] { return pending->has_value(); }));
  EXPECT_TRUE(**pending);
}

TEST_F(KWinBridgeTest, MalformedOrOutOfOrderReportsAreRefusedAndNothingCountsAsDone) {
  struct Case {
    const char* name;
    std::function<void(FakeScript&, int serial)> send;
  };
  const auto done = [](int serial) {
    return QJsonObject{{QStringLiteral("kind"), QStringLiteral("done")},
                       {QStringLiteral("serial"), serial},
                       {QStringLiteral("ok"), true},
                       {QStringLiteral("count"), 1}};
  };
  const Case cases[] = {
      {"not JSON", [](FakeScript& s, int) { s.raw(QStringLiteral("{done")); }},
      {"another version",
       [](FakeScript& s, int serial) {
         s.raw(QStringLiteral(R"({"v":2,"session":"s1","seq":1,"t":0,"kind":"done","serial":%1,)"
                              R"("ok":true,"count":1})")
                   .arg(serial));
       }},
      {"a skipped sequence number",
       [&](FakeScript& s, int serial) {
         auto fields = done(serial);
         fields.insert(QStringLiteral("seq"), 5);
         s.report(fields);
       }},
      {"a repeated hello",
       [](FakeScript& s, int) {
         s.report({{QStringLiteral("kind"), QStringLiteral("hello")}});
       }},
      {"a window event without its window",
       [](FakeScript& s, int) {
         s.report({{QStringLiteral("kind"), QStringLiteral("activated")},
                   {QStringLiteral("enforced"), false}});
       }},
      {"an acknowledgement of a state never sent",
       [](FakeScript& s, int serial) {
         s.report({{QStringLiteral("kind"), QStringLiteral("ack")},
                   {QStringLiteral("serial"), serial},
                   {QStringLiteral("generation"), 99}});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seen.clear();
    auto script = connectedScript(QStringLiteral("s1"));
    const int wantedBefore = scriptWanted;
    auto pending = minimizeNotes();
    const auto commands = script->next();
    ASSERT_EQ(commands.size(), 1);
    c.send(*script, commands.at(0).toObject().value(QStringLiteral("serial")).toInt());
    // The minimize is not taken as done; the script is loaded afresh.
    ASSERT_TRUE(pollUntil([&] { return pending->has_value(); }));
    EXPECT_FALSE(**pending);
    EXPECT_FALSE(bridge->isScriptConnected());
    EXPECT_EQ(bridge->acknowledgedGeneration(), 0);
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(pollUntil([&] { return scriptWanted > wantedBefore; }));
  }
}

TEST_F(KWinBridgeTest, CommandsWaitInTheLongPollAndAnswersComeBack) {
  auto script = connectedScript();
  // Nothing to send: the poll is held, and answered empty before the caller's timeout.
  script->poll();
  settle(0.1);
  EXPECT_FALSE(script->answer.has_value());
  ASSERT_TRUE(pollUntil([&] { return script->answer.has_value(); }));
  EXPECT_TRUE(script->answer->isEmpty());

  // A held poll is answered the moment a command is queued.
  script->poll();
  settle(0.1);
  const auto generation = bridge->pushState({{QStringLiteral("unlocked"), QJsonArray()}});
  ASSERT_TRUE(pollUntil([&] { return script->answer.has_value(); }));
  ASSERT_EQ(script->answer->size(), 1);
  EXPECT_EQ(bridge->acknowledgedGeneration(), 0);
  script->report({{QStringLiteral("kind"), QStringLiteral("ack")},
                  {QStringLiteral("serial"), script->answer->at(0)[QStringLiteral("serial")]},
                  {QStringLiteral("generation"), static_cast<double>(generation)}});
  ASSERT_TRUE(pollUntil([&] { return bridge->acknowledgedGeneration() == generation; }));

  // Window events reach Quellmar in order; a minimize unanswered by the deadline fails.
  script->report({{QStringLiteral("kind"), QStringLiteral("added")},
                  {QStringLiteral("window"), FakeScript::window(QStringLiteral("a.desktop"), 5)},
                  {QStringLiteral("enforced"), true}});
  script->report(
      {{QStringLiteral("kind"), QStringLiteral("minimized")},
       {QStringLiteral("window"), FakeScript::window(QStringLiteral("a.desktop"), 5, true)},
       {QStringLiteral("byScript"), true}});
  ASSERT_TRUE(pollUntil([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen[0].kind, BridgeReport::Kind::added);
  EXPECT_TRUE(seen[0].enforced);
  EXPECT_EQ(seen[1].window->processIdentifier, 5);
  auto pending = minimizeNotes();
  ASSERT_TRUE(pollUntil([&] { return pending->has_value(); }));
  EXPECT_FALSE(**pending);
}

// The workspace turns the script's reports into the runtime's notices and keeps the script's
// list in step with what the coordinator says is locked.
TEST_F(KWinBridgeTest, TheWorkspaceJudgesEnforcedWindowsAsComingToTheFront) {
  ShellWorkspace workspace(
      *bridge, loop, 1, [](const BridgeWindow& w) -> std::optional<std::string> {
        if (w.desktopFile == QStringLiteral("notes").toStdString()) {
          return "org.example.Notes.desktop";
        }
        return w.desktopFile.empty() ? std::nullopt : std::optional(w.desktopFile);
      });
  std::vector<std::string> notices;
  auto a = workspace.didActivate.connect([&] { notices.push_back("activate"); });
  auto b = workspace.didUnhide.connect(
      [&](const AppLockTarget& t) { notices.push_back("unhide " + t.bundleIdentifier); });
  auto c = workspace.didUnhideToFront.connect(
      [&](const AppLockTarget& t) { notices.push_back("front " + t.bundleIdentifier); });
  auto script = connectedScript();
  workspace.setLockedApplications(LockedApplications{{"org.example.Notes.desktop"}, {}});
  const auto event = [&](const char* kind, const QString& name, bool enforced) {
    // Two live processes, one for each app.
    const int pid = static_cast<int>(name == QStringLiteral("notes") ? ::getpid() : ::getppid());
    script->report({{QStringLiteral("kind"), QString::fromLatin1(kind)},
                    {QStringLiteral("window"), FakeScript::window(name, pid)},
                    {QStringLiteral("enforced"), enforced}});
  };
  event("added", QStringLiteral("notes"), true);
  event("activated", QStringLiteral("org.example.Paint.desktop"), false);
  event("unminimized", QStringLiteral("notes"), true);
  event("unminimized", QStringLiteral("org.example.Paint.desktop"), false);
  ASSERT_TRUE(pollUntil([&] { return notices.size() == 4; }));
  EXPECT_EQ(notices, (std::vector<std::string>{"front org.example.Notes.desktop", "activate",
                                               "front org.example.Notes.desktop",
                                               "unhide org.example.Paint.desktop"}));
  // The script knows the window as "notes": that name went on its list with the identity.
  const auto commands = script->next();
  const auto last = commands.at(commands.size() - 1).toObject();
  EXPECT_EQ(last.value(QStringLiteral("protected")).toArray(),
            (QJsonArray{QStringLiteral("notes"), QStringLiteral("org.example.Notes.desktop")}));
}

}  // namespace
}  // namespace quellmar

#include "KWinBridgeTest.moc"
