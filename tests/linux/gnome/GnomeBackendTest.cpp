// SPDX-License-Identifier: GPL-3.0-or-later
// The GNOME backend on a private bus, against a stand-in GNOME Shell (a connection owning
// org.gnome.Shell) whose extension speaks the bridge by hand: protection stays unavailable until
// the extension says hello, only the Shell's connection is heard, and the shield and the
// top-bar rows travel as the protocol says.
#include "gnome/GnomeDesktopBackend.h"

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>
#include <optional>
#include <vector>

#include "bridge/ShellBridge.h"
#include "coordinator/ShieldPresenting.h"
#include "gnome/GnomeBridgeProtocol.h"
#include "support/BusTestBed.h"
#include "tasks/QtTaskLoop.h"
#include "tasks/Task.h"

namespace quellmar {
namespace {

using testing::pollUntil;
using testing::settle;

// The extension's side of the bridge over one connection (the Shell's, or an impostor's).
class FakeExtension {
 public:
  FakeExtension(QDBusConnection connection, QString session)
      : connection_(std::move(connection)), session_(std::move(session)) {}

  // Answers the error name, empty on success.
  QString report(QJsonObject fields) {
    fields.insert(QStringLiteral("v"), 1);
    fields.insert(QStringLiteral("session"), session_);
    fields.insert(QStringLiteral("seq"), static_cast<double>(sequence_++));
    fields.insert(QStringLiteral("t"), 0);
    const auto reply =
        call(QStringLiteral("Report"),
             QString::fromUtf8(QJsonDocument(fields).toJson(QJsonDocument::Compact)));
    return reply.type() == QDBusMessage::ErrorMessage ? reply.errorName() : QString();
  }
  QString hello() {
    sequence_ = 0;
    return report({{QStringLiteral("kind"), QStringLiteral("hello")}});
  }
  // One poll: the commands it carried.
  QJsonArray next() {
    QJsonObject cursor{{QStringLiteral("v"), 1},
                       {QStringLiteral("session"), session_},
                       {QStringLiteral("acked"), static_cast<double>(acknowledged_)}};
    const auto reply =
        call(QStringLiteral("Next"),
             QString::fromUtf8(QJsonDocument(cursor).toJson(QJsonDocument::Compact)));
    const auto commands = QJsonDocument::fromJson(reply.arguments().value(0).toString().toUtf8())
                              .object()
                              .value(QStringLiteral("commands"))
                              .toArray();
    for (const auto& command : commands) {
      acknowledged_ = std::max<std::int64_t>(
          acknowledged_, command.toObject().value(QStringLiteral("serial")).toInt());
    }
    return commands;
  }
  // The newest command of `kind` in the next poll.
  std::optional<QJsonObject> nextOf(const QString& kind) {
    std::optional<QJsonObject> found;
    for (const auto& command : next()) {
      if (command.toObject().value(QStringLiteral("kind")).toString() == kind) {
        found = command.toObject();
      }
    }
    return found;
  }

 private:
  QDBusMessage call(const QString& method, const QString& argument) {
    auto message = QDBusMessage::createMethodCall(
        QStringLiteral("io.quellmar.Quellmar"), QString::fromLatin1(gnomebridge::kObjectPath),
        QString::fromLatin1(gnomebridge::kInterface), method);
    message << argument;
    auto pending = connection_.asyncCall(message, 20000);
    pollUntil([&] { return pending.isFinished(); }, 20.0);
    return pending.reply();
  }

  QDBusConnection connection_;
  QString session_;
  std::int64_t sequence_ = 0;
  std::int64_t acknowledged_ = 0;
};

class GnomeBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    quellmar = bus.connect();
    ASSERT_TRUE(quellmar.registerService(QStringLiteral("io.quellmar.Quellmar")));
    shellConnection = bus.connect();
    ASSERT_TRUE(shellConnection.registerService(QString::fromLatin1(gnomebridge::kShellService)));
    DesktopSession session;
    session.kind = DesktopSession::Kind::gnomeWayland;
    session.desktop = "GNOME";
    std::string error;
    backend = GnomeDesktopBackend::create(session, loop, quellmar, error);
    ASSERT_TRUE(backend) << error;
    changes = backend->protectionChanged.connect([this] { ++protectionChanges; });
    rows = backend->menuRowRequested.connect(
        [this](const std::string& row) { requestedRows.push_back(row); });
    ASSERT_TRUE(pollUntil([this] { return backend->bridge().shellOwner().has_value(); }));
  }

  testing::PrivateBus bus;
  QtTaskLoop loop;
  QDBusConnection quellmar{QString()};
  QDBusConnection shellConnection{QString()};
  std::unique_ptr<GnomeDesktopBackend> backend;
  int protectionChanges = 0;
  std::vector<std::string> requestedRows;
  std::optional<Connection> changes;
  std::optional<Connection> rows;
};

TEST_F(GnomeBackendTest, ProtectionIsUnavailableUntilTheShellsExtensionSaysHello) {
  ASSERT_TRUE(backend->protectionUnavailable().has_value());
  EXPECT_EQ(*backend->protectionUnavailable(), gnomeExtensionMissingNotice());
  EXPECT_NE(backend->protectionUnavailable()->find("log out"), std::string::npos);

  // Another program pretending to be the extension is refused and changes nothing.
  FakeExtension impostor(bus.connect(), QStringLiteral("impostor"));
  EXPECT_EQ(impostor.hello(), QStringLiteral("io.quellmar.GnomeShellBridge1.Refused"));
  settle();
  EXPECT_TRUE(backend->protectionUnavailable().has_value());
  EXPECT_EQ(protectionChanges, 0);

  FakeExtension extension(shellConnection, QStringLiteral("s1"));
  EXPECT_EQ(extension.hello(), QString());
  ASSERT_TRUE(pollUntil([this] { return !backend->protectionUnavailable().has_value(); }));
  EXPECT_EQ(protectionChanges, 1);

  // The Shell goes away (a log-out, a crash): unavailable again until a new hello.
  shellConnection.unregisterService(QString::fromLatin1(gnomebridge::kShellService));
  ASSERT_TRUE(pollUntil([this] { return backend->protectionUnavailable().has_value(); }));
  EXPECT_EQ(protectionChanges, 2);
}

TEST_F(GnomeBackendTest, TheShieldIsDrawnByTheExtensionAndOnlyItsButtonsCount) {
  FakeExtension extension(shellConnection, QStringLiteral("s1"));
  ASSERT_EQ(extension.hello(), QString());
  ASSERT_TRUE(pollUntil([this] { return backend->bridge().isScriptConnected(); }));

  auto shield = backend->makeShield();
  ASSERT_TRUE(shield);
  EXPECT_EQ(backend->shieldWindowSystem(), nullptr) << "no Qt shield windows on GNOME";
  int unlocks = 0;
  int backs = 0;
  shield->present(
      "Notes", [&unlocks] { ++unlocks; }, [&backs] { ++backs; });
  const auto cover = extension.nextOf(QStringLiteral("cover"));
  ASSERT_TRUE(cover);
  EXPECT_TRUE(cover->value(QStringLiteral("up")).toBool());
  const auto texts = cover->value(QStringLiteral("texts")).toObject();
  EXPECT_EQ(texts.value(QStringLiteral("title")).toString(), QStringLiteral("Notes is locked"));
  EXPECT_EQ(texts.value(QStringLiteral("primary")).toString(), QStringLiteral("Unlock Notes"));
  EXPECT_EQ(texts.value(QStringLiteral("back")).toString(), QStringLiteral("Back to Quellmar"));

  shield->update("Waiting", true);
  const auto authenticating = extension.nextOf(QStringLiteral("cover"));
  ASSERT_TRUE(authenticating);
  EXPECT_TRUE(authenticating->value(QStringLiteral("authenticating")).toBool());
  EXPECT_EQ(
      authenticating->value(QStringLiteral("texts")).toObject().value(QStringLiteral("primary")),
      QStringLiteral("Authentication in progress"));

  // The buttons, as the extension reports them; an impostor's report reaches nothing.
  FakeExtension impostor(bus.connect(), QStringLiteral("s1"));
  EXPECT_FALSE(impostor
                   .report({{QStringLiteral("kind"), QStringLiteral("action")},
                            {QStringLiteral("name"), QStringLiteral("unlock")}})
                   .isEmpty());
  EXPECT_EQ(extension.report({{QStringLiteral("kind"), QStringLiteral("action")},
                              {QStringLiteral("name"), QStringLiteral("unlock")}}),
            QString());
  EXPECT_EQ(extension.report({{QStringLiteral("kind"), QStringLiteral("action")},
                              {QStringLiteral("name"), QStringLiteral("back")}}),
            QString());
  ASSERT_TRUE(pollUntil([&] { return unlocks == 1 && backs == 1; }));

  // The top-bar rows the session interface does not offer; a row nobody knows is refused.
  EXPECT_EQ(extension.report({{QStringLiteral("kind"), QStringLiteral("menu")},
                              {QStringLiteral("row"), QStringLiteral("quit")}}),
            QString());
  ASSERT_TRUE(pollUntil([this] { return !requestedRows.empty(); }));
  EXPECT_EQ(requestedRows, std::vector<std::string>{"quit"});

  shield->dismiss();
  const auto down = extension.nextOf(QStringLiteral("cover"));
  ASSERT_TRUE(down);
  EXPECT_FALSE(down->value(QStringLiteral("up")).toBool());
  // Once down, a late button report does nothing.
  EXPECT_EQ(extension.report({{QStringLiteral("kind"), QStringLiteral("action")},
                              {QStringLiteral("name"), QStringLiteral("unlock")}}),
            QString());
  settle();
  EXPECT_EQ(unlocks, 1);
  EXPECT_FALSE(extension
                   .report({{QStringLiteral("kind"), QStringLiteral("menu")},
                            {QStringLiteral("row"), QStringLiteral("unlockEverything")}})
                   .isEmpty());
}

Task<void> store(Task<bool> task, std::shared_ptr<std::optional<bool>> into) {
  *into = co_await std::move(task);
}

// The authenticated quit's last word: the extension is told to stand down and Quellmar waits for
// its answer, but no longer than the bound; no state goes out after it, so nothing re-arms the
// extension on the way out.
TEST_F(GnomeBackendTest, AnAuthenticatedQuitWaitsBoundedForTheExtensionToStandDown) {
  for (const bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "the extension answers" : "no answer");
    FakeExtension extension(shellConnection, answers ? QStringLiteral("a") : QStringLiteral("b"));
    ASSERT_EQ(extension.hello(), QString());
    ASSERT_TRUE(pollUntil([this] { return backend->bridge().isScriptConnected(); }));

    auto stoodDown = std::make_shared<std::optional<bool>>();
    spawn(loop, store(backend->standDownForQuit(), stoodDown));
    const auto standDown = extension.nextOf(QStringLiteral("standDown"));
    ASSERT_TRUE(standDown);
    EXPECT_FALSE(stoodDown->has_value()) << "it waits for the answer";
    if (answers) {
      EXPECT_EQ(extension.report({{QStringLiteral("kind"), QStringLiteral("done")},
                                  {QStringLiteral("serial"), standDown->value("serial")},
                                  {QStringLiteral("ok"), true},
                                  {QStringLiteral("count"), 0}}),
                QString());
    }
    ASSERT_TRUE(pollUntil([&] { return stoodDown->has_value(); }));
    EXPECT_EQ(**stoodDown, answers) << "without the answer it ends at the bound";

    backend->bridge().pushState({{QStringLiteral("protected"), QJsonArray{}},
                                 {QStringLiteral("unlocked"), QJsonArray{}},
                                 {QStringLiteral("quellmarPid"), 1},
                                 {QStringLiteral("agentPids"), QJsonArray{}}});
    spawn(loop,
          [](ShellBridge& bridge) -> Task<void> { co_await bridge.echo(); }(backend->bridge()));
    const auto after = extension.next();
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after[0].toObject().value(QStringLiteral("kind")), QStringLiteral("echo"));
  }
}

}  // namespace
}  // namespace quellmar
