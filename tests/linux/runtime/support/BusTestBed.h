// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QUuid>
#include <csignal>
#include <functional>
#include <stdexcept>

#include <sys/prctl.h>

namespace quellmar::testing {

// Runs the Qt event loop until `done` answers true or `seconds` pass; answers `done()`.
inline bool pollUntil(const std::function<bool()>& done, double seconds = 10.0) {
  QDeadlineTimer deadline(static_cast<qint64>(seconds * 1000));
  while (!done()) {
    if (deadline.hasExpired()) {
      return done();
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

// A test that crashes runs no destructors: a bus or mock it started must end with it, or it
// keeps ctest's output pipe open and a crash reads as a timeout.
inline void endWithTheTest(QProcess& process) {
  process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// Lets replies and signals already on their way arrive.
inline void settle(double seconds = 0.3) {
  QDeadlineTimer deadline(static_cast<qint64>(seconds * 1000));
  while (!deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
}

// A private dbus-daemon, used as a stand-in system bus or as a second session bus.
class PrivateBus {
 public:
  PrivateBus() {
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                          QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    endWithTheTest(daemon_);
    daemon_.start();
    if (!daemon_.waitForStarted(10000)) {
      throw std::runtime_error("dbus-daemon did not start");
    }
    QDeadlineTimer deadline(10000);
    while (!daemon_.canReadLine() && !deadline.hasExpired()) {
      daemon_.waitForReadyRead(100);
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    if (address_.isEmpty()) {
      throw std::runtime_error("dbus-daemon gave no address");
    }
  }
  ~PrivateBus() {
    for (const auto& name : connections_) {
      QDBusConnection::disconnectFromBus(name);
    }
    daemon_.kill();
    daemon_.waitForFinished(5000);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const QString& address() const { return address_; }

  // A new client connection to this bus.
  QDBusConnection connect() {
    const QString name =
        QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    connections_ << name;
    return QDBusConnection::connectToBus(address_, name);
  }

 private:
  QProcess daemon_;
  QString address_;
  QStringList connections_;
};

// python3-dbusmock serving `busName` on a private bus (as its system and session bus).
class DBusMock {
 public:
  DBusMock(const PrivateBus& bus, const QString& busName, const QStringList& arguments)
      : busName_(busName) {
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus.address());
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.setProgram(QStringLiteral("/usr/bin/python3"));
    process_.setArguments(QStringList{QStringLiteral("-m"), QStringLiteral("dbusmock")} +
                          arguments);
    endWithTheTest(process_);
    process_.start();
    if (!process_.waitForStarted(10000)) {
      throw std::runtime_error("dbusmock did not start");
    }
    control_ = QDBusConnection::connectToBus(
        bus.address(), QStringLiteral("mock-control-") + busName + QUuid::createUuid().toString());
    const bool up = pollUntil(
        [this] { return control_.interface()->isServiceRegistered(busName_).value(); }, 20.0);
    if (!up) {
      throw std::runtime_error("dbusmock did not claim its name");
    }
  }
  ~DBusMock() {
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
      process_.kill();
      process_.waitForFinished(5000);
    }
    QDBusConnection::disconnectFromBus(control_.name());
  }
  DBusMock(const DBusMock&) = delete;
  DBusMock& operator=(const DBusMock&) = delete;

  // Calls a method on one of the mock's objects and gives the reply (an error reply on failure).
  QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                    const QVariantList& arguments = {}) {
    auto message = QDBusMessage::createMethodCall(busName_, path, interface, method);
    message.setArguments(arguments);
    return control_.call(message, QDBus::Block, 20000);
  }
  QDBusMessage mock(const QString& path, const QString& method, const QVariantList& arguments) {
    return call(path, QStringLiteral("org.freedesktop.DBus.Mock"), method, arguments);
  }
  // Has the object at `path` emit `name` on `interface` ("" for its main one).
  QDBusMessage emitSignal(const QString& path, const QString& interface, const QString& name,
                          const QString& signature, const QVariantList& arguments) {
    return mock(path, QStringLiteral("EmitSignal"), {interface, name, signature, arguments});
  }

 private:
  QString busName_;
  QProcess process_;
  QDBusConnection control_{QString()};
};

}  // namespace quellmar::testing
