// SPDX-License-Identifier: GPL-3.0-or-later
#include "MockAuthority.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>
#include <QUuid>
#include <csignal>

#include <sys/prctl.h>

namespace quellmar::testing {

namespace {

// Used as the destination of every call to the mock and as the bus name the bare mocks are told to
// serve.
const QString kService = QStringLiteral("org.freedesktop.PolicyKit1");
const QString kPath = QStringLiteral("/org/freedesktop/PolicyKit1/Authority");
const QString kInterface = QStringLiteral("org.freedesktop.PolicyKit1.Authority");
const QString kMockInterface = QStringLiteral("org.freedesktop.DBus.Mock");
// One ten-second budget, used for reading the daemon's address, for waiting until the mock
// answers, and by pumpUntil.
constexpr int kDeadlineMs = 10000;

// A test that crashes runs no destructors: the bus and the mock must end with it, or they keep
// ctest's output pipe open and a crash reads as a timeout.
void endWithTheTest(QProcess& process) {
  // The modifier runs in the child between fork and exec. The kill-on-parent-death flag is
  // therefore set on the daemon or mock, not on the test process.
  process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// Declared ahead because readList and unwrap call each other.
QVariant unwrap(const QVariant& value);

// Reads an array of variants, such as the av of one logged call, from the argument's current
// position and turns each element into plain values. The argument must be positioned at that
// array.
QVariantList readList(const QDBusArgument& argument) {
  QVariantList list;
  argument.beginArray();
  while (!argument.atEnd()) {
    QDBusVariant item;
    argument >> item;
    list << unwrap(item.variant());
  }
  argument.endArray();
  return list;
}

// Turns D-Bus structures and dictionaries into plain QVariantList / QVariantMap trees.
QVariant unwrap(const QVariant& value) {
  // A variant inside a variant is peeled until a plain value or a raw QDBusArgument is left.
  if (value.userType() == qMetaTypeId<QDBusVariant>()) {
    return unwrap(qvariant_cast<QDBusVariant>(value).variant());
  }
  // Values that Qt has already demarshalled pass through unchanged and keep their exact type.
  if (value.userType() != qMetaTypeId<QDBusArgument>()) {
    return value;
  }
  const auto argument = qvariant_cast<QDBusArgument>(value);
  switch (argument.currentType()) {
    case QDBusArgument::StructureType: {
      QVariantList fields;
      argument.beginStructure();
      while (!argument.atEnd()) {
        fields << unwrap(argument.asVariant());
      }
      argument.endStructure();
      return fields;
    }
    case QDBusArgument::MapType: {
      QVariantMap map;
      argument.beginMap();
      while (!argument.atEnd()) {
        argument.beginMapEntry();
        // Map keys are read with toString, so a dictionary such as a{sv} or a{ss} becomes a
        // QVariantMap keyed by the key's text, and each value is unwrapped again.
        const QString key = argument.asVariant().toString();
        map.insert(key, unwrap(argument.asVariant()));
        argument.endMapEntry();
      }
      argument.endMap();
      return map;
    }
    case QDBusArgument::ArrayType: {
      QVariantList items;
      argument.beginArray();
      while (!argument.atEnd()) {
        items << unwrap(argument.asVariant());
      }
      argument.endArray();
      return items;
    }
    default:
      // Any other type still held in a QDBusArgument is read out as a variant and unwrapped again.
      // A plain string or integer comes back with its own type, which the tests check with
      // userType().
      return unwrap(argument.asVariant());
  }
}

}  // namespace

// On any failure the constructor returns early and leaves address_ empty, which isRunning reports.
// Failures are: no temporary directory, no writable config file, or no address line from the
// daemon within the deadline.
PrivateBus::PrivateBus() {
  if (!dir_.isValid()) {
    return;
  }
  const QString config = dir_.filePath(QStringLiteral("bus.conf"));
  QFile file(config);
  if (!file.open(QIODevice::WriteOnly)) {
    return;
  }
  // The policy lets any connection own any name and send to any destination, so the mock may claim
  // polkit's name on this bus. %1 is the temporary directory where the daemon creates its socket.
  file.write(QStringLiteral(
                 R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                 .arg(dir_.path())
                 .toUtf8());
  file.close();
  daemon_.setProgram(QStringLiteral("dbus-daemon"));
  // --print-address=1 writes the listening address to stdout, where it is read below. --nofork
  // keeps the daemon as this QProcess's own child, so terminate reaches it.
  daemon_.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
  endWithTheTest(daemon_);
  daemon_.start();
  QDeadlineTimer deadline(kDeadlineMs);
  // Polls in 100 ms steps and stops on whichever comes first: a full line is ready, the daemon has
  // exited, or ten seconds have passed.
  while (!deadline.hasExpired() && !daemon_.canReadLine() &&
         daemon_.state() != QProcess::NotRunning) {
    daemon_.waitForReadyRead(100);
  }
  if (daemon_.canReadLine()) {
    // The printed line ends in a newline, which trimmed removes before the text is used as a bus
    // address.
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  }
}

PrivateBus::~PrivateBus() {
  // terminate sends SIGTERM, and the wait for the daemon to exit is capped at five seconds.
  daemon_.terminate();
  daemon_.waitForFinished(5000);
}

QDBusConnection PrivateBus::connect(const QString& name) const {
  // connectToBus hands back the existing connection when the name is already registered. The
  // random suffix gives each caller a connection of its own.
  const QString unique = name + QUuid::createUuid().toString(QUuid::WithoutBraces);
  return QDBusConnection::connectToBus(address_, unique);
}

MockAuthority::MockAuthority(const PrivateBus& bus, const QStringList& arguments)
    : control_(bus.connect(QStringLiteral("mock-control-"))) {
  // Both bus addresses point at the private bus, so dbusmock started with --system connects there
  // instead of to the machine's bus.
  auto environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus.address());
  environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
  process_.setProcessEnvironment(environment);
  process_.setProgram(QStringLiteral("/usr/bin/python3"));
  process_.setArguments(QStringList{QStringLiteral("-m"), QStringLiteral("dbusmock")} + arguments);
  // The mock's stderr goes straight to the test's stderr, so Python errors show up in the test
  // log.
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  endWithTheTest(process_);
  // start does not wait for the program. The factories call waitUntilServing before any other call
  // to the mock.
  process_.start();
}

MockAuthority::~MockAuthority() {
  process_.terminate();
  process_.waitForFinished(5000);
  // The control connection is removed from Qt's registry only after the mock process has been
  // stopped.
  QDBusConnection::disconnectFromBus(control_.name());
}

// Returns nullptr if the mock does not answer within the deadline or if the extra method cannot be
// added.
std::unique_ptr<MockAuthority> MockAuthority::polkitd(const PrivateBus& bus) {
  std::unique_ptr<MockAuthority> mock(new MockAuthority(
      bus, {QStringLiteral("--system"), QStringLiteral("--template"), QStringLiteral("polkitd")}));
  if (!mock->waitUntilServing() ||
      !mock->addMethod(QStringLiteral("CancelCheckAuthorization"), QStringLiteral("s"), {}, {})) {
    return nullptr;
  }
  return mock;
}

std::unique_ptr<MockAuthority> MockAuthority::withoutActions(const PrivateBus& bus) {
  // The Python body reads args[1], the action id from CheckAuthorization's arguments, to build the
  // error text.
  return bare(bus, QStringLiteral("raise dbus.exceptions.DBusException('Action %s is not "
                                  "registered' % args[1], "
                                  "name='org.freedesktop.PolicyKit1.Error.Failed')"));
}

std::unique_ptr<MockAuthority> MockAuthority::answering(const PrivateBus& bus,
                                                        const QString& result) {
  // result is Python source. For example, "(True, False, {})" gives the body "ret = (True, False,
  // {})", which dbusmock returns as (bba{ss}).
  return bare(bus, QStringLiteral("ret = ") + result);
}

std::unique_ptr<MockAuthority> MockAuthority::bare(const PrivateBus& bus,
                                                   const QString& checkCode) {
  std::unique_ptr<MockAuthority> mock(
      new MockAuthority(bus, {QStringLiteral("--system"), kService, kPath, kInterface}));
  if (!mock->waitUntilServing() ||
      !mock->addMethod(QStringLiteral("CheckAuthorization"), QStringLiteral("(sa{sv})sa{ss}us"),
                       QStringLiteral("(bba{ss})"), checkCode) ||
      !mock->addMethod(QStringLiteral("CancelCheckAuthorization"), QStringLiteral("s"), {}, {})) {
    return nullptr;
  }
  return mock;
}

bool MockAuthority::waitUntilServing() {
  // The bus name is taken before the template has added its methods, so wait for the mock's
  // own interface to answer rather than for the name.
  QDeadlineTimer deadline(kDeadlineMs);
  // The loop also ends when the mock process has exited, for instance when python3 cannot start
  // dbusmock.
  while (!deadline.hasExpired() && process_.state() != QProcess::NotRunning) {
    auto message =
        QDBusMessage::createMethodCall(kService, kPath, kMockInterface, QStringLiteral("GetCalls"));
    // GetCalls belongs to the mock's own interface. A normal reply means the object is exported
    // and its methods can be used. Each try blocks for up to one second.
    if (control_.call(message, QDBus::Block, 1000).type() == QDBusMessage::ReplyMessage) {
      return true;
    }
    QThread::msleep(50);
  }
  return false;
}

bool MockAuthority::addMethod(const QString& name, const QString& inSignature,
                              const QString& outSignature, const QString& code) {
  // Every added method goes on the authority interface kInterface.
  return control(QStringLiteral("AddMethod"), {kInterface, name, inSignature, outSignature, code});
}

bool MockAuthority::control(const QString& method, const QVariantList& arguments) {
  auto message = QDBusMessage::createMethodCall(kService, kPath, kMockInterface, method);
  message.setArguments(arguments);
  // Returns true only for a normal reply. A D-Bus error or a five-second timeout both give false.
  return control_.call(message, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}

bool MockAuthority::setBackendVersion(const QString& version) {
  auto message = QDBusMessage::createMethodCall(
      kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
  // Wrapping the value in QDBusVariant makes it marshal as a variant (v), which Properties.Set
  // requires for its third argument.
  message << kInterface << QStringLiteral("BackendVersion")
          << QVariant::fromValue(QDBusVariant(version));
  return control_.call(message, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}

bool MockAuthority::hasHangingCalls() {
  auto message = QDBusMessage::createMethodCall(kService, kPath, kMockInterface,
                                                QStringLiteral("HaveHangingCalls"));
  const auto reply = control_.call(message, QDBus::Block, 5000);
  // An error reply, or a reply with no arguments, counts as no hanging calls.
  return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
         reply.arguments().constFirst().toBool();
}

std::vector<MockAuthority::Call> MockAuthority::calls(const QString& method) {
  auto message = QDBusMessage::createMethodCall(kService, kPath, kMockInterface,
                                                QStringLiteral("GetMethodCalls"));
  // The mock filters its call log by this method name.
  message << method;
  const auto reply = control_.call(message, QDBus::Block, 5000);
  std::vector<Call> calls;
  // A failed call returns an empty list, which looks the same as no calls having been made.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    return calls;
  }
  // a(tav): a time stamp and the arguments of each call.
  const auto log = qvariant_cast<QDBusArgument>(reply.arguments().constFirst());
  log.beginArray();
  while (!log.atEnd()) {
    log.beginStructure();
    qulonglong timestamp = 0;
    // The time stamp is read only to move past it. Call keeps just the method name and the
    // arguments.
    log >> timestamp;
    // Each call's av becomes plain values. For example, the polkit subject structure turns into a
    // two-element list whose second entry is a map.
    calls.push_back({method, readList(log)});
    log.endStructure();
  }
  log.endArray();
  return calls;
}

// Each round first processes Qt events, which deliver D-Bus replies and signals, then resumes the
// tasks waiting on them, and only then tests done. A condition that is already true therefore
// still costs one round.
bool pumpUntil(VirtualTaskLoop& loop, const std::function<bool()>& done) {
  QDeadlineTimer deadline(kDeadlineMs);
  while (!deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    loop.runUntilIdle();
    if (done()) {
      return true;
    }
    // The short sleep lets the other processes run between rounds.
    QThread::msleep(2);
  }
  return false;
}

void pumpFor(VirtualTaskLoop& loop, int milliseconds) {
  // Always runs for the full duration; there is no early exit.
  QDeadlineTimer deadline(milliseconds);
  while (!deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    loop.runUntilIdle();
    QThread::msleep(2);
  }
}

}  // namespace quellmar::testing
