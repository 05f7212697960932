// SPDX-License-Identifier: GPL-3.0-or-later
// The GNOME backend on a private bus, against a stand-in GNOME Shell (a connection owning
// org.gnome.Shell, serving its org.gnome.Shell.Extensions) whose extension speaks the bridge by
// hand: protection stays unavailable until the extension says hello, only the Shell's connection
// is heard, the shield and the top-bar rows travel as the protocol says, and an extension that
// is switched off ends protection at once, is turned back on and covered meanwhile.
#include "gnome/GnomeDesktopBackend.h"

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <vector>

#include "bridge/ShellBridge.h"
#include "coordinator/LockedApplications.h"
#include "coordinator/ShieldPresenting.h"
#include "gnome/GnomeBridgeProtocol.h"
#include "gnome/GnomeExtensionId.h"
#include "gnome/GnomeExtensionKeeper.h"
#include "gnome/GnomeShellExtensions.h"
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

// GNOME Shell's Extensions interface, for Quellmar's extension: its state, the switch the
// Extensions app flips, and EnableExtension, which the Shell answers by enabling it.
class FakeShellExtensions : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.gnome.Shell.Extensions")
  Q_PROPERTY(bool UserExtensionsEnabled READ userExtensionsEnabled)

 public:
  explicit FakeShellExtensions(QDBusConnection connection) : connection_(std::move(connection)) {
    connection_.registerObject(QStringLiteral("/org/gnome/Shell"), this,
                               QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                   QDBusConnection::ExportAllProperties);
  }
  ~FakeShellExtensions() override {
    connection_.unregisterObject(QStringLiteral("/org/gnome/Shell"));
  }
  bool userExtensionsEnabled() const { return true; }
  // 1 enabled, 2 disabled, as the Shell numbers them.
  void setState(double next) {
    state_ = next;
    Q_EMIT ExtensionStateChanged(QString::fromLatin1(gnome::kExtensionUuid), info());
  }

  int enables = 0;

 public Q_SLOTS:
  QVariantMap GetExtensionInfo(const QString& uuid) {
    return uuid == QString::fromLatin1(gnome::kExtensionUuid) ? info() : QVariantMap();
  }
  bool EnableExtension(const QString& uuid) {
    ++enables;
    QTimer::singleShot(0, this, [this] { setState(1); });
    return uuid == QString::fromLatin1(gnome::kExtensionUuid);
  }

 Q_SIGNALS:
  void ExtensionStateChanged(const QString& uuid, const QVariantMap& info);

 private:
  QVariantMap info() const {
    return {{QStringLiteral("uuid"), QString::fromLatin1(gnome::kExtensionUuid)},
            {QStringLiteral("state"), state_}};
  }

  QDBusConnection connection_;
  double state_ = 1;
};

// Quellmar's own shield, as the keeper shows it.
class FakeCover final : public ShieldPresenting {
 public:
  void present(const std::string& appName, std::function<void()> authenticate,
               std::function<void()>) override {
    ++presented;
    up = true;
    shownName = appName;
    unlock = std::move(authenticate);
  }
  void update(const std::string&, bool) override {}
  Task<bool> bringForward() override { co_return false; }
  void dismiss() override { up = false; }

  int presented = 0;
  bool up = false;
  std::string shownName;
  std::function<void()> unlock;
};

// Options that reach nothing of the real user's: no settings, no folders, a cover to watch.
GnomeDesktopBackend::Options testOptions(std::shared_ptr<FakeCover> cover) {
  return {[] {
            return gnome::EnabledExtensionsSetting{[] { return QStringList(); },
                                                   [](const QStringList&) { return false; }};
          },
          [] { return true; }, [cover] { return cover; }};
}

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
    backend = GnomeDesktopBackend::create(session, loop, quellmar, error, testOptions(cover));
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
  std::shared_ptr<FakeCover> cover = std::make_shared<FakeCover>();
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

// The extension switched off in the Extensions app while it enforced: the Shell's signal ends
// protection at once (well before the bridge would miss a poll), Quellmar turns it back on and
// covers the screens with its own shield until the extension has taken the list again. The
// Shell's lock screen, which disables every extension, and a session without protection are
// left alone.
TEST_F(GnomeBackendTest, ASwitchedOffExtensionEndsProtectionAtOnceAndIsTurnedBackOnUnderCover) {
  struct Case {
    const char* what;
    std::optional<bool> byeForLockScreen;  // the extension's goodbye, if it sent one
    bool protecting;
    bool turnedBackOn;
  };
  const Case cases[] = {
      {"switched off, with its goodbye", false, true, true},
      {"switched off, no goodbye", std::nullopt, true, true},
      {"the Shell's lock screen", true, true, false},
      {"protection is off", false, false, false},
  };
  FakeShellExtensions shell(shellConnection);
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh Quellmar that sees the extension enabled, and then enforcing its list.
    backend.reset();
    cover = std::make_shared<FakeCover>();
    std::string error;
    DesktopSession session;
    session.kind = DesktopSession::Kind::gnomeWayland;
    session.desktop = "GNOME";
    backend = GnomeDesktopBackend::create(session, loop, quellmar, error, testOptions(cover));
    ASSERT_TRUE(backend) << error;
    rows = backend->menuRowRequested.connect(
        [this](const std::string& row) { requestedRows.push_back(row); });
    ASSERT_TRUE(pollUntil([this] { return backend->bridge().shellOwner().has_value(); }));
    shell.setState(1);
    shell.enables = 0;
    LockedApplications locked;
    if (c.protecting) {
      locked.bundleIdentifiers.insert("org.example.Notes.desktop");
    }
    backend->workspace().setLockedApplications(locked);
    const QString name = QStringLiteral("s%1").arg(++round);
    FakeExtension extension(shellConnection, name);
    ASSERT_EQ(extension.hello(), QString());
    const auto state = extension.nextOf(QStringLiteral("state"));
    ASSERT_TRUE(state);
    ASSERT_EQ(extension.report({{QStringLiteral("kind"), QStringLiteral("ack")},
                                {QStringLiteral("serial"), state->value("serial")},
                                {QStringLiteral("generation"), state->value("generation")}}),
              QString());
    ASSERT_TRUE(pollUntil(
        [this] { return backend->keeper().enforcement() == gnome::Enforcement::enforcing; }));
    EXPECT_FALSE(backend->protectionUnavailable().has_value());

    if (c.byeForLockScreen) {
      EXPECT_EQ(extension.report({{QStringLiteral("kind"), QStringLiteral("bye")},
                                  {QStringLiteral("lockScreen"), *c.byeForLockScreen}}),
                QString());
    }
    shell.setState(2);
    ASSERT_TRUE(pollUntil([this] { return backend->protectionUnavailable().has_value(); }, 5.0))
        << "the Shell's word ends protection, not the bridge's stale time";
    settle();
    EXPECT_EQ(shell.enables, c.turnedBackOn ? 1 : 0);
    const bool covered = c.protecting && !(c.byeForLockScreen && *c.byeForLockScreen);
    EXPECT_EQ(cover->presented, covered ? 1 : 0);
    if (!c.turnedBackOn) {
      continue;
    }
    EXPECT_EQ(cover->shownName, "org.example.Notes");
    // The cover stays until the extension, on again, has taken the list.
    EXPECT_TRUE(cover->up);
    FakeExtension again(shellConnection, name + QStringLiteral("b"));
    ASSERT_EQ(again.hello(), QString());
    const auto resent = again.nextOf(QStringLiteral("state"));
    ASSERT_TRUE(resent);
    EXPECT_TRUE(cover->up) << "said hello, has not taken the list yet";
    EXPECT_EQ(backend->keeper().enforcement(), gnome::Enforcement::awaitingList);
    ASSERT_EQ(again.report({{QStringLiteral("kind"), QStringLiteral("ack")},
                            {QStringLiteral("serial"), resent->value("serial")},
                            {QStringLiteral("generation"), resent->value("generation")}}),
              QString());
    ASSERT_TRUE(pollUntil([this] { return !cover->up; }));
    EXPECT_FALSE(backend->protectionUnavailable().has_value());
  }
}

// While the extension cannot be brought back, the cover's unlock button asks the owner to turn
// protection off (the tray's row, which asks for authentication); once it is off, the cover goes.
TEST_F(GnomeBackendTest, TheCoverGoesOnlyWhenTheExtensionEnforcesOrProtectionIsOff) {
  FakeShellExtensions shell(shellConnection);
  shell.setState(1);
  LockedApplications locked;
  locked.bundleIdentifiers.insert("org.example.Notes.desktop");
  backend->workspace().setLockedApplications(locked);
  FakeExtension extension(shellConnection, QStringLiteral("s1"));
  ASSERT_EQ(extension.hello(), QString());
  const auto state = extension.nextOf(QStringLiteral("state"));
  ASSERT_TRUE(state);
  ASSERT_EQ(extension.report({{QStringLiteral("kind"), QStringLiteral("ack")},
                              {QStringLiteral("serial"), state->value("serial")},
                              {QStringLiteral("generation"), state->value("generation")}}),
            QString());
  ASSERT_TRUE(pollUntil(
      [this] { return backend->keeper().enforcement() == gnome::Enforcement::enforcing; }));
  // The extension failed as the Shell enabled it again: it never says hello.
  shell.setState(3);
  ASSERT_TRUE(pollUntil([this] { return cover->up; }));
  settle();
  EXPECT_TRUE(cover->up);
  ASSERT_TRUE(cover->unlock);
  cover->unlock();
  EXPECT_EQ(requestedRows, std::vector<std::string>{"turnOff"});
  EXPECT_TRUE(cover->up) << "asking is not a yes";
  // The owner said yes: protection is off.
  backend->workspace().setLockedApplications(LockedApplications{});
  EXPECT_FALSE(cover->up);
}

}  // namespace
}  // namespace quellmar

#include "GnomeBackendTest.moc"
