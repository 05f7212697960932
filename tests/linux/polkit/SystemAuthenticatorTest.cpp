// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QXmlStreamReader>

#include <unistd.h>

#include <map>
#include <memory>
#include <optional>
#include <set>

#include "MockAuthority.h"
#include "services/SystemAuthenticator.h"
#include "tasks/Task.h"
#include "tasks/VirtualTaskLoop.h"

namespace quellmar {
namespace {

using testing::MockAuthority;
using testing::PrivateBus;
using testing::pumpFor;
using testing::pumpUntil;

// The action id expected for unlocking an app. It is given to SetAllowed and compared with the
// action argument of logged checks.
const QString kUnlock = QStringLiteral("io.quellmar.Quellmar.unlock-app");
const AuthenticationRequest kUnlockFirefox{AuthenticationPurpose::unlockApp, "Firefox"};

// outcome stays empty while the request is pending, which is what the tests poll for.
Task<void> record(SystemAuthenticator& authenticator, AuthenticationRequest request,
                  std::optional<AuthenticationOutcome>& outcome) {
  outcome = co_await authenticator.authenticate(std::move(request));
}

// Reduces the outcome to a yes/no: every outcome other than authenticated becomes false.
Task<void> record(SystemAuthenticator& authenticator, AuthenticationRequest request,
                  std::optional<bool>& answer) {
  answer = co_await authenticator.authenticate(std::move(request)) ==
           AuthenticationOutcome::authenticated;
}

// Keeps this process's pid and start time but replaces the uid with 4242, so the subject sent does
// not depend on who runs the tests.
SystemAuthenticator::Subject ordinaryUser() {
  auto subject = SystemAuthenticator::Subject::current();
  EXPECT_TRUE(subject);
  subject->uid = 4242;
  return *subject;
}

// The same subject with uid 0, which the tests below expect to be handled differently.
SystemAuthenticator::Subject root() {
  auto subject = ordinaryUser();
  subject.uid = 0;
  return subject;
}

// Members are destroyed in reverse order. The authenticator therefore goes first, then the
// authority, the connection object and the bus, and the task loop goes last.
class SystemAuthenticatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus_.isRunning());
    // The prefix gets a random suffix in connect, so no test reuses a connection left from an
    // earlier one.
    connection_ = std::make_unique<QDBusConnection>(bus_.connect(QStringLiteral("quellmar-")));
    ASSERT_TRUE(connection_->isConnected());
  }

  void TearDown() override {
    // The authenticator is destroyed and both loops are pumped briefly, so the work its
    // destruction starts runs before the connection is removed.
    authenticator_.reset();
    pumpFor(loop_, 20);
    QDBusConnection::disconnectFromBus(connection_->name());
  }

  // Tests that never call this run with nobody owning polkit's name on the private bus.
  void startAuthority() {
    authority_ = MockAuthority::polkitd(bus_);
    ASSERT_TRUE(authority_);
  }

  // Replaces any earlier authenticator. The default subject is built anew on each call.
  SystemAuthenticator& authenticator(SystemAuthenticator::Subject subject = ordinaryUser()) {
    authenticator_ = std::make_unique<SystemAuthenticator>(*connection_, subject);
    return *authenticator_;
  }

  // The task handle is returned so a test can cancel the task directly.
  TaskHandle start(AuthenticationRequest request, std::optional<bool>& answer) {
    return spawn(loop_, record(*authenticator_, std::move(request), answer));
  }

  AuthenticationOutcome outcome(AuthenticationRequest request) {
    std::optional<AuthenticationOutcome> result;
    spawn(loop_, record(*authenticator_, std::move(request), result));
    EXPECT_TRUE(pumpUntil(loop_, [&] { return result.has_value(); }));
    // The EXPECT above has already recorded a timeout. The authenticated fallback also makes any
    // expected refusal mismatch.
    return result.value_or(AuthenticationOutcome::authenticated);
  }

  bool answer(AuthenticationRequest request) {
    return outcome(std::move(request)) == AuthenticationOutcome::authenticated;
  }

  void waitForHangingCall() {
    // Each round asks the mock over a blocking D-Bus call.
    ASSERT_TRUE(pumpUntil(loop_, [&] { return authority_->hasHangingCalls(); }));
  }

  // Argument 4 of CheckAuthorization is the cancellation id. If there is no check with that index,
  // an empty string is returned.
  QString cancellationIdOfCheck(std::size_t index) {
    const auto checks = authority_->calls(QStringLiteral("CheckAuthorization"));
    return checks.size() > index ? checks[index].arguments.value(4).toString() : QString();
  }

  VirtualTaskLoop loop_;
  PrivateBus bus_;
  std::unique_ptr<QDBusConnection> connection_;
  std::unique_ptr<MockAuthority> authority_;
  std::unique_ptr<SystemAuthenticator> authenticator_;
};

TEST_F(SystemAuthenticatorTest, AuthorizedAnswersTrueAndAsksForThisProcess) {
  startAuthority();
  // SetAllowed gives the polkitd template the list of action ids it authorizes.
  ASSERT_TRUE(authority_->control(QStringLiteral("SetAllowed"), {QStringList{kUnlock}}));
  const auto subject = ordinaryUser();
  authenticator(subject);

  EXPECT_TRUE(answer(kUnlockFirefox));

  const auto checks = authority_->calls(QStringLiteral("CheckAuthorization"));
  ASSERT_EQ(checks.size(), 1u);
  const auto& arguments = checks[0].arguments;
  // Five arguments: subject, action id, details, flags and cancellation id.
  ASSERT_EQ(arguments.size(), 5);
  const QVariantList polkitSubject = arguments[0].toList();
  ASSERT_EQ(polkitSubject.size(), 2);
  EXPECT_EQ(polkitSubject[0].toString(), QStringLiteral("unix-process"));
  const QVariantMap details = polkitSubject[1].toMap();
  EXPECT_EQ(details.size(), 3);
  // Dictionary values carry their D-Bus type, so the exact types are checked: pid as uint,
  // start-time as 64-bit unsigned, and uid as int.
  EXPECT_EQ(details.value(QStringLiteral("pid")).userType(), QMetaType::UInt);
  EXPECT_EQ(details.value(QStringLiteral("pid")).toUInt(), static_cast<uint>(getpid()));
  EXPECT_EQ(details.value(QStringLiteral("start-time")).userType(), QMetaType::ULongLong);
  EXPECT_EQ(details.value(QStringLiteral("start-time")).toULongLong(), subject.startTime);
  EXPECT_EQ(details.value(QStringLiteral("uid")).userType(), QMetaType::Int);
  EXPECT_EQ(details.value(QStringLiteral("uid")).toInt(), 4242);
  EXPECT_EQ(arguments[1].toString(), kUnlock);
  EXPECT_TRUE(arguments[2].toMap().isEmpty()) << "unprivileged callers may not pass details";
  EXPECT_EQ(arguments[3].toUInt(), SystemAuthenticator::kAllowUserInteraction);
  EXPECT_FALSE(arguments[4].toString().isEmpty());

  // A fresh cancellation ID every time: polkit refuses one that was used before.
  EXPECT_TRUE(answer(kUnlockFirefox));
  EXPECT_NE(cancellationIdOfCheck(0), cancellationIdOfCheck(1));
  // Nothing was running, so nothing was cancelled.
  authenticator_->cancelAuthentication();
  // Gives any cancel call time to reach the mock before its log is read.
  pumpFor(loop_, 20);
  EXPECT_TRUE(authority_->calls(QStringLiteral("CancelCheckAuthorization")).empty());
}

TEST_F(SystemAuthenticatorTest, AnswersFalseUnlessTheReasonsOwnActionIsAuthorized) {
  startAuthority();
  ASSERT_TRUE(authority_->control(QStringLiteral("SetAllowed"),
                                  {QStringList{QStringLiteral("io.quellmar.Quellmar.quit")}}));
  authenticator();
  // The app's name never chooses the action, even one that reads like another request.
  EXPECT_FALSE(answer({AuthenticationPurpose::unlockApp, "Quit Quellmar and stop protecting"}));
  // Only the quit action is allowed, so only the quit purpose passes, whatever text the request
  // carries.
  EXPECT_FALSE(answer({AuthenticationPurpose::turnOffProtection, {}}));
  EXPECT_TRUE(answer({AuthenticationPurpose::quit, {}}));
}

TEST_F(SystemAuthenticatorTest, CancellingWhileThePromptIsUpAnswersFalseEvenIfPolkitLaterSaysYes) {
  startAuthority();
  ASSERT_TRUE(authority_->control(QStringLiteral("SetAllowed"), {QStringList{kUnlock}}));
  // SimulateHang makes the template hold back CheckAuthorization replies until
  // ReleaseHangingCalls, which stands in for a prompt still on screen.
  ASSERT_TRUE(authority_->control(QStringLiteral("SimulateHang"), {true}));
  authenticator();
  std::optional<bool> result;
  start(kUnlockFirefox, result);
  waitForHangingCall();
  // The check is hanging, so no answer has been recorded yet.
  EXPECT_FALSE(result);

  authenticator_->cancelAuthentication();
  // The request ends before the mock has answered. The cancel call to polkit is then awaited
  // separately.
  ASSERT_TRUE(pumpUntil(loop_, [&] { return result.has_value(); }));
  EXPECT_FALSE(*result);
  ASSERT_TRUE(pumpUntil(loop_, [&] {
    return !authority_->calls(QStringLiteral("CancelCheckAuthorization")).empty();
  }));
  const auto cancels = authority_->calls(QStringLiteral("CancelCheckAuthorization"));
  ASSERT_EQ(cancels.size(), 1u);
  // The cancel carries the same id that the first check was sent with.
  EXPECT_EQ(cancels[0].arguments.value(0).toString(), cancellationIdOfCheck(0));

  ASSERT_TRUE(authority_->control(QStringLiteral("ReleaseHangingCalls")));
  // The late "yes" released here must leave the false answer already recorded unchanged.
  pumpFor(loop_, 100);
  EXPECT_FALSE(*result);
}

TEST_F(SystemAuthenticatorTest, ASecondRequestCancelsTheFirst) {
  startAuthority();
  ASSERT_TRUE(authority_->control(QStringLiteral("SetAllowed"), {QStringList{kUnlock}}));
  ASSERT_TRUE(authority_->control(QStringLiteral("SimulateHang"), {true}));
  authenticator();
  std::optional<bool> first;
  std::optional<bool> second;
  start(kUnlockFirefox, first);
  waitForHangingCall();
  start(AuthenticationRequest{AuthenticationPurpose::unlockApp, "Mail"}, second);
  // Waits until the first request has ended and the second check has reached the mock. The second
  // answer is still pending because checks hang.
  ASSERT_TRUE(pumpUntil(loop_, [&] {
    return first.has_value() && authority_->calls(QStringLiteral("CheckAuthorization")).size() == 2;
  }));
  EXPECT_FALSE(*first);
  EXPECT_FALSE(second);
  const auto cancels = authority_->calls(QStringLiteral("CancelCheckAuthorization"));
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels[0].arguments.value(0).toString(), cancellationIdOfCheck(0));

  ASSERT_TRUE(authority_->control(QStringLiteral("ReleaseHangingCalls")));
  ASSERT_TRUE(pumpUntil(loop_, [&] { return second.has_value(); }));
  // The second request was never cancelled, so its released answer comes through as true.
  EXPECT_TRUE(*second);
  EXPECT_FALSE(*first);
}

TEST_F(SystemAuthenticatorTest, ACancelledWaitingTaskAnswersFalse) {
  startAuthority();
  ASSERT_TRUE(authority_->control(QStringLiteral("SetAllowed"), {QStringList{kUnlock}}));
  ASSERT_TRUE(authority_->control(QStringLiteral("SimulateHang"), {true}));
  authenticator();
  std::optional<bool> result;
  auto task = start(kUnlockFirefox, result);
  waitForHangingCall();
  // Here the task itself is cancelled rather than the authenticator, and the held reply is
  // released afterwards.
  task.cancel();
  ASSERT_TRUE(authority_->control(QStringLiteral("ReleaseHangingCalls")));
  ASSERT_TRUE(pumpUntil(loop_, [&] { return result.has_value(); }));
  EXPECT_FALSE(*result);
}

TEST_F(SystemAuthenticatorTest, DestroyingTheAuthenticatorEndsItsPromptWithFalse) {
  startAuthority();
  ASSERT_TRUE(authority_->control(QStringLiteral("SetAllowed"), {QStringList{kUnlock}}));
  ASSERT_TRUE(authority_->control(QStringLiteral("SimulateHang"), {true}));
  authenticator();
  std::optional<bool> result;
  start(kUnlockFirefox, result);
  waitForHangingCall();
  // Destroying the authenticator while a check is in flight must end the task and also send
  // exactly one cancel.
  authenticator_.reset();
  ASSERT_TRUE(pumpUntil(loop_, [&] { return result.has_value(); }));
  EXPECT_FALSE(*result);
  ASSERT_TRUE(pumpUntil(loop_, [&] {
    return authority_->calls(QStringLiteral("CancelCheckAuthorization")).size() == 1;
  }));
}

// Nobody serves polkit's name: the owner is told there is no authentication service, for an
// ordinary user as for root (whose version read fails the same way).
TEST_F(SystemAuthenticatorTest, NoAuthorityOnTheBusAnswersNoAuthenticationService) {
  // Each subject gets a fresh authenticator, which replaces the previous one.
  for (const auto& subject : {ordinaryUser(), root()}) {
    SCOPED_TRACE(subject.uid);
    authenticator(subject);
    EXPECT_EQ(outcome(kUnlockFirefox), AuthenticationOutcome::noAuthenticationService);
  }
}

// What tells the coordinator to withdraw a "nobody to ask": polkit's name gaining an owner, and
// the authority's Changed, which polkitd emits when an agent registers.
TEST_F(SystemAuthenticatorTest, ReportsWhenTheAuthorityAppearsOrSaysItChanged) {
  auto& watched = authenticator();
  int reports = 0;
  const auto counting = watched.availabilityMayHaveChanged.connect([&] { ++reports; });
  EXPECT_EQ(outcome(kUnlockFirefox), AuthenticationOutcome::noAuthenticationService);
  pumpFor(loop_, 50);
  // A request that fails on its own produces no report.
  EXPECT_EQ(reports, 0);

  startAuthority();
  // The first report comes from polkit's name gaining an owner.
  EXPECT_TRUE(pumpUntil(loop_, [&] { return reports > 0; }));

  const int before = reports;
  // Counting starts from before, so the report caused by the name change is not mistaken for the
  // one Changed causes. EmitSignal takes the interface, the signal name, an empty signature and no
  // arguments.
  ASSERT_TRUE(authority_->control(
      QStringLiteral("EmitSignal"),
      {QStringLiteral("org.freedesktop.PolicyKit1.Authority"), QStringLiteral("Changed"), QString(),
       QVariant::fromValue(QVariantList{})}));
  EXPECT_TRUE(pumpUntil(loop_, [&] { return reports > before; }));
}

TEST_F(SystemAuthenticatorTest, AnActionThatIsNotInstalledAnswersFalse) {
  authority_ = MockAuthority::withoutActions(bus_);
  ASSERT_TRUE(authority_);
  authenticator();
  EXPECT_EQ(outcome(kUnlockFirefox), AuthenticationOutcome::declined);
  // The error answer is not retried: exactly one check reaches the mock.
  EXPECT_EQ(authority_->calls(QStringLiteral("CheckAuthorization")).size(), 1u);
}

// Closing polkit's dialog answers "not authorized" with the detail polkit.dismissed. With
// interaction allowed, polkitd 122 answers a bare challenge at once when no agent is registered
// for the caller's session (seen with the real polkitd on a private system bus). Only a plain
// authorized answer lets anything through.
TEST_F(SystemAuthenticatorTest, DismissedChallengeAndAuthorizedAnswersAreToldApart) {
  using enum AuthenticationOutcome;
  // Each reply is Python tuple source given to answering, listed with the outcome it must produce.
  const struct {
    const char* reply;
    AuthenticationOutcome expected;
  } cases[] = {
      {"(False, False, {'polkit.dismissed': 'true'})", declined},
      {"(False, False, {})", declined},
      {"(False, True, {})", noAuthenticationAgent},
      {"(False, True, {'polkit.retains_authorization_after_challenge': '1'})",
       noAuthenticationAgent},
      {"(True, True, {})", declined},
      {"(True, False, {})", authenticated},
  };
  // Each case resets the old mock before making a new one. The old process has then given up
  // polkit's name before the next one claims it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    authority_.reset();
    authority_ = MockAuthority::answering(bus_, QString::fromLatin1(c.reply));
    ASSERT_TRUE(authority_);
    authenticator();
    EXPECT_EQ(outcome(kUnlockFirefox), c.expected);
    EXPECT_EQ(authority_->calls(QStringLiteral("CheckAuthorization")).size(), 1u);
  }
}

TEST_F(SystemAuthenticatorTest, RootIsNeverWavedThroughByAnAuthorityWithoutAlwaysCheck) {
  startAuthority();
  ASSERT_TRUE(authority_->control(QStringLiteral("SetAllowed"), {QStringList{kUnlock}}));
  // Each of these versions fails supportsAlwaysCheck per the version table below, so root is
  // refused without being checked.
  for (const char* version : {"0.8.15", "122", "0.105", "not a version"}) {
    SCOPED_TRACE(version);
    ASSERT_TRUE(authority_->setBackendVersion(QString::fromLatin1(version)));
    // A fresh root authenticator is made for each version.
    authenticator(root());
    EXPECT_FALSE(answer(kUnlockFirefox));
  }
  EXPECT_TRUE(authority_->calls(QStringLiteral("CheckAuthorization")).empty())
      << "root must not be asked about at all when polkit would approve it unasked";
}

TEST_F(SystemAuthenticatorTest, RootAsksWithAlwaysCheckWhereTheAuthoritySupportsIt) {
  startAuthority();
  ASSERT_TRUE(authority_->control(QStringLiteral("SetAllowed"), {QStringList{kUnlock}}));
  ASSERT_TRUE(authority_->setBackendVersion(QStringLiteral("125")));
  authenticator(root());
  EXPECT_TRUE(answer(kUnlockFirefox));
  const auto checks = authority_->calls(QStringLiteral("CheckAuthorization"));
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].arguments.value(3).toUInt(),
            SystemAuthenticator::kAllowUserInteraction | SystemAuthenticator::kAlwaysCheck);
  EXPECT_EQ(checks[0].arguments.value(0).toList().value(1).toMap().value("uid").toInt(), 0);

  // With nothing allowed, root is refused, which shows the answer comes from polkit's reply.
  ASSERT_TRUE(authority_->control(QStringLiteral("SetAllowed"), {QStringList{}}));
  EXPECT_FALSE(answer(kUnlockFirefox));
}

TEST_F(SystemAuthenticatorTest, CancellingWhileRootsVersionCheckIsPendingAnswersFalse) {
  startAuthority();
  ASSERT_TRUE(authority_->control(QStringLiteral("SetAllowed"), {QStringList{kUnlock}}));
  ASSERT_TRUE(authority_->setBackendVersion(QStringLiteral("126")));
  authenticator(root());
  std::optional<bool> result;
  start(kUnlockFirefox, result);
  loop_.runUntilIdle();  // the version read is sent, its answer not yet read
  // The cancel arrives before the version answer has been read.
  authenticator_->cancelAuthentication();
  ASSERT_TRUE(pumpUntil(loop_, [&] { return result.has_value(); }));
  EXPECT_FALSE(*result);
  pumpFor(loop_, 50);
  // The cancelled request never reaches CheckAuthorization.
  EXPECT_TRUE(authority_->calls(QStringLiteral("CheckAuthorization")).empty());
}

TEST(SystemAuthenticatorVersion, AlwaysCheckNeedsPolkit125OrLater) {
  // Per this table, "125.1" passes while "0.120" and "0.8.15" fail. An empty string, a leading
  // space, a dash suffix and an overlong number are all rejected.
  const std::map<std::string, bool> cases{
      {"125", true},  {"126", true},   {"125.1", true},  {"200", true},
      {"124", false}, {"122", false},  {"0.120", false}, {"0.8.15", false},
      {"", false},    {" 125", false}, {"125-1", false}, {"12345678901234", false},
  };
  for (const auto& [version, supported] : cases) {
    EXPECT_EQ(SystemAuthenticator::supportsAlwaysCheck(QString::fromStdString(version)), supported)
        << version;
  }
}

TEST(SystemAuthenticatorSubject, DescribesThisProcess) {
  const auto subject = SystemAuthenticator::Subject::current();
  ASSERT_TRUE(subject);
  EXPECT_EQ(subject->pid, static_cast<std::uint32_t>(getpid()));
  EXPECT_EQ(subject->uid, static_cast<std::int32_t>(getuid()));
  // Clock ticks since boot: positive and no later than now.
  QFile uptime(QStringLiteral("/proc/uptime"));
  ASSERT_TRUE(uptime.open(QIODevice::ReadOnly));
  // The first field of /proc/uptime is seconds since boot, as a decimal.
  const double secondsSinceBoot = uptime.readAll().split(' ').value(0).toDouble();
  EXPECT_GT(subject->startTime, 0u);
  // The start time is in clock ticks, so it is compared with uptime multiplied by ticks per
  // second. The extra second allows for uptime's rounding.
  EXPECT_LE(static_cast<double>(subject->startTime),
            (secondsSinceBoot + 1) * static_cast<double>(sysconf(_SC_CLK_TCK)));
}

TEST(SystemAuthenticatorActions, EveryPurposeHasItsOwnAction) {
  const std::map<AuthenticationPurpose, std::string> cases{
      {AuthenticationPurpose::unlockApp, "unlock-app"},
      {AuthenticationPurpose::turnOffProtection, "turn-off-protection"},
      {AuthenticationPurpose::removeApp, "remove-app"},
      {AuthenticationPurpose::changeAppRule, "change-app-rule"},
      {AuthenticationPurpose::changeDefaultRule, "change-default-rule"},
      {AuthenticationPurpose::endLockOnEveryReturn, "end-lock-on-every-return"},
      {AuthenticationPurpose::quit, "quit"},
      {AuthenticationPurpose::turnOffLaunchAtLogin, "disable-launch-at-login"},
  };
  // The table names every purpose there is, so a purpose added later cannot go unmapped.
  ASSERT_EQ(cases.size(), kAllAuthenticationPurposes.size());
  // Collecting the action ids catches two purposes that map to the same action.
  std::set<QString> distinct;
  for (const AuthenticationPurpose purpose : kAllAuthenticationPurposes) {
    ASSERT_TRUE(cases.contains(purpose)) << static_cast<int>(purpose);
    const QString action = SystemAuthenticator::actionFor(purpose);
    EXPECT_EQ(action.toStdString(), "io.quellmar.Quellmar." + cases.at(purpose));
    distinct.insert(action);
  }
  EXPECT_EQ(distinct.size(), kAllAuthenticationPurposes.size());
}

// Every action the authenticator can ask for is installed, asks the session's own user every
// time, and says what is being confirmed.
TEST(SystemAuthenticatorActions, PolicyFileDefinesEveryActionAsAuthSelf) {
  // The policy file's path comes from the QUELLMAR_POLKIT_POLICY macro.
  QFile file(QStringLiteral(QUELLMAR_POLKIT_POLICY));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QXmlStreamReader xml(&file);
  struct Action {
    QString message;
    std::map<QString, QString> defaults;
  };
  std::map<QString, Action> actions;
  QString current;
  while (!xml.atEnd()) {
    // Only start elements matter; text and end elements are skipped.
    if (xml.readNext() != QXmlStreamReader::StartElement) {
      continue;
    }
    const auto name = xml.name();
    if (name == QLatin1String("action")) {
      // current names the action that the message and allow_ elements that follow belong to.
      current = xml.attributes().value(QLatin1String("id")).toString();
      EXPECT_FALSE(actions.contains(current)) << current.toStdString();
      // operator[] inserts an empty entry, so an action with no children is still counted.
      actions[current];
    } else if (name == QLatin1String("message")) {
      // readElementText consumes the element up to its end tag.
      actions[current].message = xml.readElementText();
    } else if (name.startsWith(QLatin1String("allow_"))) {
      actions[current].defaults[name.toString()] = xml.readElementText();
    }
  }
  ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();

  const QStringList expected = SystemAuthenticator::allActions();
  // Equal counts, together with each expected id being present, mean the file defines no extra
  // actions.
  EXPECT_EQ(actions.size(), static_cast<std::size_t>(expected.size()));
  for (const auto& id : expected) {
    SCOPED_TRACE(id.toStdString());
    ASSERT_TRUE(actions.contains(id));
    const auto& action = actions[id];
    // Only the opening words of each message are checked.
    EXPECT_TRUE(action.message.startsWith(QLatin1String("Authentication is required to ")));
    const std::map<QString, QString> authSelf{{QStringLiteral("allow_any"), "auth_self"},
                                              {QStringLiteral("allow_inactive"), "auth_self"},
                                              {QStringLiteral("allow_active"), "auth_self"}};
    EXPECT_EQ(action.defaults, authSelf);
  }
}

}  // namespace
}  // namespace quellmar

int main(int argc, char** argv) {
  // The QCoreApplication object is created before any test runs, since the tests use D-Bus
  // connections and process Qt events.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
