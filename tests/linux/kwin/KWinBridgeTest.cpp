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
#include <QSet>
#include <QThread>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

#include "bridge/ShellWorkspace.h"
#include "kwin/KWinBridgeProtocol.h"
#include "kwin/KWinEnforcement.h"
#include "kwin/KWinScriptLoader.h"
#include "support/BusTestBed.h"
#include "tasks/QtTaskLoop.h"

namespace quellmar {
namespace {

using testing::pollUntil;
using testing::settle;

// KWin's scripting object: records what Quellmar asks of it (all but the questions), and, as
// KWin does, refuses a name in use and frees a name only once back in its event loop.
class FakeScripting final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.kwin.Scripting")
 public:
  QStringList calls;
  QSet<QString> loaded;
 public Q_SLOTS:
  int loadScript(const QString& path, const QString& plugin) {
    calls << QStringLiteral("loadScript ") + path + QStringLiteral(" ") + plugin;
    if (loaded.contains(plugin)) {
      return -1;
    }
    loaded.insert(plugin);
    return 7;
  }
  void start() { calls << QStringLiteral("start"); }
  bool isScriptLoaded(const QString& plugin) { return loaded.contains(plugin); }
  bool unloadScript(const QString& plugin) {
    calls << QStringLiteral("unloadScript ") + plugin;
    if (!loaded.contains(plugin)) {
      return false;
    }
    QTimer::singleShot(0, this, [this, plugin] { loaded.remove(plugin); });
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
  // An X11 window through Xwayland, WM_CLASS "notes", as KWin's script describes it; x11Window
  // 0 where KWin 6 has not yet been told which X11 window it is.
  static QJsonObject notesWindow(const QString& id, int x11Window,
                                 const QString& desktopFile = QString()) {
    auto w = window(desktopFile, 0);
    w.insert(QStringLiteral("id"), id);
    w.insert(QStringLiteral("x11Window"), x11Window);
    w.insert(QStringLiteral("resourceClass"), QStringLiteral("notes"));
    w.insert(QStringLiteral("resourceName"), QStringLiteral("notes"));
    return w;
  }
  void report(const char* kind, const QJsonObject& window, bool enforced) {
    report({{QStringLiteral("kind"), QString::fromLatin1(kind)},
            {QStringLiteral("window"), window},
            {QStringLiteral("enforced"), enforced}});
  }
  // Starts a poll; its answer (the commands, or an error) lands in `answer`. With `keepPolling`,
  // polls again on every answer, as the script does.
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
          if (keepPolling) {
            poll();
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
  bool keepPolling = false;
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
    makeBridge(KWinBridge::Timing{300, 5000, 500, 0});
  }

  // The bridge and the loader as the KWin backend wires them.
  void makeBridge(KWinBridge::Timing timing) {
    loader.reset();
    bridge.reset();
    bridge = std::make_unique<KWinBridge>(quellmar, loop, timing);
    loader = std::make_unique<KWinScriptLoader>(quellmar, QStringLiteral("/opt/quellmar.js"), loop);
    loader->follow(*bridge);
    wanted = bridge->scriptWanted.connect([this] { ++scriptWanted; });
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
  // The unveil script an earlier Quellmar ran as it ended goes; the new copy is loaded by path
  // under the first of Quellmar's two names, which is free.
  EXPECT_EQ(kwin->scripting.calls,
            (QStringList{QStringLiteral("unloadScript io.quellmar.Quellmar.Unveil"),
                         QStringLiteral("loadScript /opt/quellmar.js io.quellmar.Quellmar.a"),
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

  QtTaskLoop loop;
  KWinScriptLoader(bus.connect(), QStringLiteral("/opt/quellmar/quellmar.js"), loop).unload();
  kwinThread.quit();
  kwinThread.wait();
  kwin.unregisterObject(QStringLiteral("/Scripting"));
  EXPECT_EQ(
      scripting.calls,
      (QStringList{
          QStringLiteral("unloadScript io.quellmar.Quellmar.a"),
          QStringLiteral("unloadScript io.quellmar.Quellmar.b"),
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

TEST_F(KWinBridgeTest, AScriptLeftBehindEnforcesUntilTheNewOneDoesAndItsReportsEndNothing) {
  // An earlier Quellmar was killed: its copy still runs under the first name, and one of an older
  // version under the name it used.
  const QString first = QStringLiteral("io.quellmar.Quellmar.a");
  const QString older = QStringLiteral("io.quellmar.Quellmar");
  kwin->scripting.loaded = {first, older};
  ASSERT_TRUE(pollUntil([this] { return kwin->scripting.calls.contains(QStringLiteral("start")); }))
      << kwin->scripting.calls.join(QStringLiteral("; ")).toStdString();
  // The new copy goes in beside them; nothing is taken out yet.
  EXPECT_EQ(kwin->scripting.calls,
            (QStringList{QStringLiteral("unloadScript io.quellmar.Quellmar.Unveil"),
                         QStringLiteral("loadScript /opt/quellmar.js io.quellmar.Quellmar.b"),
                         QStringLiteral("start")}));
  FakeScript earlier(kwin->connection, QStringLiteral("earlier"));
  auto script = connectedScript();

  // The earlier copy goes on reporting: refused, and the live session goes on.
  earlier.report({{QStringLiteral("kind"), QStringLiteral("activated")},
                  {QStringLiteral("window"), FakeScript::window(QStringLiteral("a.desktop"), 5)},
                  {QStringLiteral("enforced"), false},
                  {QStringLiteral("seq"), 40}});
  settle();
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(bridge->isScriptConnected());

  // Once the new copy holds Quellmar's list, the others are taken out, and only then.
  const auto generation =
      bridge->pushState({{QStringLiteral("protected"), QJsonArray{QStringLiteral("a.desktop")}}});
  const auto commands = script->next();
  ASSERT_EQ(commands.size(), 1);
  EXPECT_FALSE(kwin->scripting.calls.contains(QStringLiteral("unloadScript ") + first));
  script->report({{QStringLiteral("kind"), QStringLiteral("ack")},
                  {QStringLiteral("serial"), commands.at(0)[QStringLiteral("serial")]},
                  {QStringLiteral("generation"), static_cast<double>(generation)}});
  ASSERT_TRUE(pollUntil([&] {
    return kwin->scripting.loaded == QSet<QString>{QStringLiteral("io.quellmar.Quellmar.b")};
  })) << kwin->scripting.calls.join(QStringLiteral("; ")).toStdString();
  EXPECT_TRUE(bridge->isScriptConnected());
}

TEST_F(KWinBridgeTest, AScriptThatStopsAnsweringOrHoldsAnOldListIsNoticedAndLoadedAgain) {
  makeBridge(KWinBridge::Timing{200, 1000, 500, 0});
  struct Case {
    const char* name;
    bool keepsPolling;
    bool acknowledges;
  };
  const Case cases[] = {
      {"it stops polling", false, true},
      {"it polls but never acknowledges the newest list", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto script = connectedScript(QString::fromLatin1(c.name));
    const auto generation =
        bridge->pushState({{QStringLiteral("protected"), QJsonArray{QStringLiteral("a.desktop")}}});
    const auto commands = script->next();
    ASSERT_FALSE(commands.isEmpty());
    if (c.acknowledges) {
      script->report({{QStringLiteral("kind"), QStringLiteral("ack")},
                      {QStringLiteral("serial"), commands.last()[QStringLiteral("serial")]},
                      {QStringLiteral("generation"), static_cast<double>(generation)}});
      ASSERT_TRUE(pollUntil([&] { return bridge->acknowledgedGeneration() == generation; }));
      EXPECT_EQ(kwinEnforcement(*bridge), KWinEnforcement::enforcing);
    }
    const int wantedBefore = scriptWanted;
    script->keepPolling = c.keepsPolling;
    if (c.keepsPolling) {
      script->poll();
    }
    ASSERT_TRUE(pollUntil([&] { return !bridge->isScriptConnected(); }));
    EXPECT_EQ(kwinEnforcement(*bridge), KWinEnforcement::noScript);
    EXPECT_TRUE(pollUntil([&] { return scriptWanted > wantedBefore; }));
    script->keepPolling = false;
    settle();
  }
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

// An X11 window through Xwayland: KWin gives it no desktop-file name and, without _NET_WM_PID,
// no process. The workspace asks the X server for the process, and the list the script enforces
// says which WM_CLASS names stand for the protected app and which process that window is.
TEST_F(KWinBridgeTest, AnXwaylandWindowWithoutAProcessIsIdentifiedForTheScript) {
  const std::string notes = "org.example.Notes.desktop";
  const int pid = static_cast<int>(::getpid());
  ShellWorkspace workspace(*bridge, loop, 1,
                           [&](const BridgeWindow& w) -> std::optional<std::string> {
                             if (w.resourceClass == "notes" && w.processIdentifier == pid) {
                               return notes;
                             }
                             return std::nullopt;
                           });
  std::vector<std::uint32_t> asked;
  workspace.setX11Identity({[&](std::uint32_t window) -> std::optional<std::int32_t> {
                              asked.push_back(window);
                              return window == 0x400001 ? std::optional(pid) : std::nullopt;
                            },
                            [&](const std::string& id) {
                              return id == notes ? std::vector<std::string>{"NotesApp"}
                                                 : std::vector<std::string>{};
                            }});
  std::vector<std::string> fronts;
  auto front = workspace.didUnhideToFront.connect(
      [&](const AppLockTarget& t) { fronts.push_back(t.bundleIdentifier); });
  auto script = connectedScript();
  workspace.setLockedApplications(LockedApplications{{notes}, {}});
  auto window = FakeScript::window(QString(), 0);
  window.insert(QStringLiteral("x11Window"), 0x400001);
  window.insert(QStringLiteral("resourceClass"), QStringLiteral("notes"));
  window.insert(QStringLiteral("resourceName"), QStringLiteral("notes"));
  script->report({{QStringLiteral("kind"), QStringLiteral("added")},
                  {QStringLiteral("window"), window},
                  {QStringLiteral("enforced"), true}});
  ASSERT_TRUE(pollUntil([&] { return !fronts.empty(); }));
  EXPECT_EQ(fronts.front(), notes) << "known by the process the X server named";
  EXPECT_TRUE(workspace.isRunning(AppLockTarget{notes, pid}));
  const auto commands = script->next();
  const auto state = commands.at(commands.size() - 1).toObject();
  EXPECT_EQ(state.value(QStringLiteral("classes")).toArray(),
            (QJsonArray{QJsonArray{QStringLiteral("notes"), QString::fromStdString(notes)},
                        QJsonArray{QStringLiteral("notesapp"), QString::fromStdString(notes)}}));
  EXPECT_EQ(state.value(QStringLiteral("windows")).toArray(),
            (QJsonArray{QJsonArray{window.value(QStringLiteral("id")),
                                   QString::fromStdString(notes), pid}}));
  // Asked once per window, not at every report.
  script->report({{QStringLiteral("kind"), QStringLiteral("activated")},
                  {QStringLiteral("window"), window},
                  {QStringLiteral("enforced"), true}});
  ASSERT_TRUE(pollUntil([&] { return fronts.size() == 2; }));
  EXPECT_EQ(asked, std::vector<std::uint32_t>{0x400001});
}

// KWin 6 names no window's X11 window: a window reported without one may be an X11 window, so
// the X server's client windows go on the script's list for it to find them, whenever one of
// them is not yet reported as an X11 window (the X server re-uses the ids of windows gone).
TEST_F(KWinBridgeTest, AShellThatNamesNoX11WindowsIsGivenTheServersClientWindows) {
  ShellWorkspace workspace(*bridge, loop, 1, [](const BridgeWindow&) -> std::optional<std::string> {
    return std::nullopt;
  });
  std::vector<std::uint32_t> clients{0x400001};
  int asked = 0;
  workspace.setX11Identity(
      {[](std::uint32_t) -> std::optional<std::int32_t> { return std::nullopt; },
       [](const std::string&) { return std::vector<std::string>{}; },
       [&] {
         ++asked;
         return clients;
       }});
  auto script = connectedScript();
  workspace.setLockedApplications(LockedApplications{{"org.example.Notes.desktop"}, {}});
  const auto report = [&](const char* kind, const QString& id, int x11Window,
                          const QString& desktopFile = QString()) {
    script->report(kind, FakeScript::notesWindow(id, x11Window, desktopFile), false);
  };
  // What each state pushed since the last poll says of the client windows.
  const auto listed = [&] {
    std::vector<QJsonValue> states;
    for (const auto& command : script->next()) {
      if (command.toObject().value(QStringLiteral("kind")) == QStringLiteral("state")) {
        states.push_back(command.toObject().value(QStringLiteral("x11Windows")));
      }
    }
    return states;
  };
  const QJsonValue none(QJsonValue::Undefined);
  EXPECT_EQ(listed(), std::vector<QJsonValue>{none}) << "nothing listed before it is needed";

  report("added", QStringLiteral("{a}"), 0);
  ASSERT_TRUE(pollUntil([&] { return asked == 1; }));
  EXPECT_EQ(listed(), std::vector<QJsonValue>{QJsonArray{0x400001}});

  // The script found it and reported it again, as an X11 window: nothing is news any more. A
  // window named as an X11 one asks nothing.
  report("added", QStringLiteral("{a}"), 0x400001);
  report("added", QStringLiteral("{b}"), 0, QStringLiteral("org.example.Paint.desktop"));
  report("added", QStringLiteral("{c}"), 0x400002);
  ASSERT_TRUE(pollUntil([&] { return asked == 2; }));
  EXPECT_EQ(listed(), std::vector<QJsonValue>{});

  // Gone, and its id given to a new window.
  report("removed", QStringLiteral("{a}"), 0x400001);
  report("added", QStringLiteral("{d}"), 0);
  ASSERT_TRUE(pollUntil([&] { return asked == 3; }));
  EXPECT_EQ(listed(), std::vector<QJsonValue>{QJsonArray{0x400001}});

  // Reported before the X server lists it: the list is read again until it does, and then no
  // more.
  report("added", QStringLiteral("{d}"), 0x400001);
  report("added", QStringLiteral("{e}"), 0);
  ASSERT_TRUE(pollUntil([&] { return asked >= 5; }));
  clients = {0x400001, 0x400005};
  const int askedBeforeListed = asked;
  ASSERT_TRUE(pollUntil([&] { return asked > askedBeforeListed; }));
  EXPECT_EQ(listed(), std::vector<QJsonValue>{(QJsonArray{0x400001, 0x400005})});
  report("added", QStringLiteral("{e}"), 0x400005);
  const int askedOnceListed = asked;
  EXPECT_EQ(listed(), std::vector<QJsonValue>{});
  EXPECT_EQ(asked, askedOnceListed);
}

// KWin 6 names an X11 window without _NET_WM_PID only after the script found it among the X
// server's windows: a restore the script undid before then is answered (shield, prompt) once
// Quellmar knows whose window it is, not lost.
TEST_F(KWinBridgeTest, ALockedWindowBroughtForwardBeforeItIsKnownAsksOnceItIs) {
  const std::string notes = "org.example.Notes.desktop";
  const int pid = static_cast<int>(::getpid());
  ShellWorkspace workspace(
      *bridge, loop, 1, [&](const BridgeWindow& w) -> std::optional<std::string> {
        return w.resourceClass == "notes" ? std::optional(notes) : std::nullopt;
      });
  workspace.setX11Identity({[&](std::uint32_t window) -> std::optional<std::int32_t> {
                              return window == 0x400001 ? std::optional(pid) : std::nullopt;
                            },
                            [](const std::string&) { return std::vector<std::string>{}; }});
  std::vector<std::string> notices;
  auto front = workspace.didUnhideToFront.connect(
      [&](const AppLockTarget& t) { notices.push_back("front " + t.bundleIdentifier); });
  auto activate = workspace.didActivate.connect([&] { notices.push_back("activate"); });
  auto script = connectedScript();
  workspace.setLockedApplications(LockedApplications{{notes}, {}});
  const auto report = [&](const char* kind, int x11Window, bool enforced) {
    script->report(kind, FakeScript::notesWindow(QStringLiteral("{notes}"), x11Window), enforced);
  };
  report("added", 0, false);
  report("unminimized", 0, true);
  report("activated", 0, false);
  ASSERT_TRUE(pollUntil([&] { return notices.size() == 1; }));
  // Found: its process is known now, and the restore it had is answered, once.
  report("added", 0x400001, false);
  report("activated", 0x400001, false);
  ASSERT_TRUE(pollUntil([&] { return notices.size() == 3; }));
  EXPECT_EQ(notices, (std::vector<std::string>{"activate", "front " + notes, "activate"}));
}

// Plasma on X11: KWin names few X11 windows by a desktop file, so the list the script veils by
// carries each X11 window with the identity Quellmar's X11 backend gave it, from the report on
// which the backend first knew it (here its second).
TEST_F(KWinBridgeTest, InTheVeilRoleAnX11WindowIsListedAsTheBackendKnowsItOnceItDoes) {
  const std::string notes = "org.example.Notes.desktop";
  const int pid = static_cast<int>(::getpid());
  bool backendKnows = false;
  int asked = 0;
  ShellWorkspace workspace(
      *bridge, loop, 1,
      [&](const BridgeWindow& w) -> std::optional<std::string> {
        ++asked;
        return backendKnows && w.processIdentifier == pid ? std::optional(notes) : std::nullopt;
      },
      ShellWorkspace::Role::veilOnly);
  auto script = connectedScript();
  workspace.setLockedApplications(LockedApplications{{notes}, {}});
  auto window = FakeScript::window(QString(), pid);
  window.insert(QStringLiteral("x11Window"), 0x400001);
  window.insert(QStringLiteral("resourceClass"), QStringLiteral("notes"));
  window.insert(QStringLiteral("resourceName"), QStringLiteral("notes"));
  const auto lastState = [](const QJsonArray& commands) {
    return commands.at(commands.size() - 1).toObject();
  };

  script->report({{QStringLiteral("kind"), QStringLiteral("added")},
                  {QStringLiteral("window"), window},
                  {QStringLiteral("enforced"), false}});
  ASSERT_TRUE(pollUntil([&] { return asked >= 1; }));
  EXPECT_EQ(lastState(script->next()).value(QStringLiteral("windows")).toArray(), QJsonArray{});

  backendKnows = true;
  script->report({{QStringLiteral("kind"), QStringLiteral("activated")},
                  {QStringLiteral("window"), window},
                  {QStringLiteral("enforced"), false}});
  const auto state = lastState(script->next());
  EXPECT_EQ(state.value(QStringLiteral("role")).toString(), QStringLiteral("veil"));
  EXPECT_EQ(state.value(QStringLiteral("windows")).toArray(),
            (QJsonArray{QJsonArray{window.value(QStringLiteral("id")),
                                   QString::fromStdString(notes), pid}}));
}

}  // namespace
}  // namespace quellmar

#include "KWinBridgeTest.moc"
