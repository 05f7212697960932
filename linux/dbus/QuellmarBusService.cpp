// SPDX-License-Identifier: GPL-3.0-or-later
#include "dbus/QuellmarBusService.h"

#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QThread>
#include <utility>

namespace quellmar {

namespace {

// The standard interfaces that handleMessage tells apart: calls on Introspectable and Peer are
// left to QtDBus, and Properties calls go to handleProperties.
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kIntrospectable = QStringLiteral("org.freedesktop.DBus.Introspectable");
const QString kPeer = QStringLiteral("org.freedesktop.DBus.Peer");

// The service's own interface as a QString. It is used to match incoming calls and Properties
// arguments, as the first argument of PropertiesChanged, and as the interface of the client's
// calls.
QString interfaceName() {
  return QString::fromLatin1(QuellmarBusService::kInterface);
}

}  // namespace

// With no uid given, the only caller served is whoever has the same uid as this process.
QuellmarBusService::QuellmarBusService(QDBusConnection connection, std::optional<uint> allowedUid)
    : connection_(std::move(connection)), allowedUid_(allowedUid.value_or(::getuid())) {}

// Only a successful publish set registered_, so nothing is unregistered for an instance that never
// claimed the name.
QuellmarBusService::~QuellmarBusService() {
  if (registered_) {
    connection_.unregisterService(QString::fromLatin1(kServiceName));
    connection_.unregisterObject(QString::fromLatin1(kObjectPath));
  }
}

// Calling it again after success does nothing and returns true. A failed name claim takes the
// object back down, so a failed publish leaves nothing registered.
bool QuellmarBusService::publish() {
  if (registered_) {
    return true;
  }
  // The object first: whoever sees the name must find something to talk to.
  if (!connection_.registerVirtualObject(QString::fromLatin1(kObjectPath), this)) {
    return false;
  }
  if (!connection_.registerService(QString::fromLatin1(kServiceName))) {
    connection_.unregisterObject(QString::fromLatin1(kObjectPath));
    return false;
  }
  registered_ = true;
  return true;
}

// Taking the snapshot here means the first publishChanges afterwards reports only what changed
// since the target was set, not every initial value.
void QuellmarBusService::setTarget(Target target) {
  target_ = std::move(target);
  announced_ = currentProperties();
}

// This is empty without a target. The two optional properties appear only when their functions are
// set. For example, a target with hasProtectedApps but no canEditSettings yields four keys.
QVariantMap QuellmarBusService::currentProperties() const {
  if (!target_) {
    return {};
  }
  QVariantMap properties{
      {QStringLiteral("Status"), target_->status()},
      {QStringLiteral("IsEnabled"), target_->isEnabled()},
      {QStringLiteral("IsLockOnEveryReturnActive"), target_->isLockOnEveryReturnActive()},
  };
  if (target_->hasProtectedApps) {
    properties.insert(QStringLiteral("HasProtectedApps"), target_->hasProtectedApps());
  }
  if (target_->canEditSettings) {
    properties.insert(QStringLiteral("CanEditSettings"), target_->canEditSettings());
  }
  return properties;
}

// A key missing from announced_ compares against an invalid QVariant, so it counts as changed.
// announced_ moves forward even while the name is unregistered, so changes made before publish are
// never signalled.
void QuellmarBusService::publishChanges() {
  if (!target_) {
    return;
  }
  const QVariantMap now = currentProperties();
  QVariantMap changed;
  for (auto it = now.constBegin(); it != now.constEnd(); ++it) {
    if (announced_.value(it.key()) != it.value()) {
      changed.insert(it.key(), it.value());
    }
  }
  announced_ = now;
  if (changed.isEmpty() || !registered_) {
    return;
  }
  // The body is the interface, the changed map and an empty invalidated list. This matches the
  // PropertiesChanged signature given in introspect().
  auto signal = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath), kPropertiesInterface,
                                           QStringLiteral("PropertiesChanged"));
  signal << interfaceName() << changed << QStringList();
  connection_.send(signal);
}

// The path is ignored because only one object is registered.
QString QuellmarBusService::introspect(const QString&) const {
  return QStringLiteral(
      "<interface name=\"io.quellmar.Quellmar\">"
      "<method name=\"LockAllNow\"/>"
      "<method name=\"StartLockOnEveryReturn\"/>"
      "<method name=\"ShowMainWindow\"/>"
      "<property name=\"Status\" type=\"s\" access=\"read\"/>"
      "<property name=\"IsEnabled\" type=\"b\" access=\"read\"/>"
      "<property name=\"IsLockOnEveryReturnActive\" type=\"b\" access=\"read\"/>"
      "<property name=\"HasProtectedApps\" type=\"b\" access=\"read\"/>"
      "<property name=\"CanEditSettings\" type=\"b\" access=\"read\"/>"
      "</interface>"
      "<interface name=\"org.freedesktop.DBus.Properties\">"
      "<method name=\"Get\"><arg name=\"interface\" type=\"s\" direction=\"in\"/>"
      "<arg name=\"name\" type=\"s\" direction=\"in\"/>"
      "<arg name=\"value\" type=\"v\" direction=\"out\"/></method>"
      "<method name=\"GetAll\"><arg name=\"interface\" type=\"s\" direction=\"in\"/>"
      "<arg name=\"properties\" type=\"a{sv}\" direction=\"out\"/></method>"
      "<method name=\"Set\"><arg name=\"interface\" type=\"s\" direction=\"in\"/>"
      "<arg name=\"name\" type=\"s\" direction=\"in\"/>"
      "<arg name=\"value\" type=\"v\" direction=\"in\"/></method>"
      "<signal name=\"PropertiesChanged\"><arg name=\"interface\" type=\"s\"/>"
      "<arg name=\"changed\" type=\"a{sv}\"/><arg name=\"invalidated\" type=\"as\"/></signal>"
      "</interface>");
}

bool QuellmarBusService::callerIsAllowed(const QDBusMessage& message,
                                         const QDBusConnection& connection) const {
  // The sender's unique name is stamped by the bus daemon, and so is the uid it reports for it;
  // a peer-to-peer connection has neither and is refused.
  if (message.service().isEmpty() || !connection.interface()) {
    return false;
  }
  // The bus daemon is asked for the sender's uid. An invalid answer, such as for a sender that has
  // already left the bus, is refused.
  const auto uid = connection.interface()->serviceUid(message.service());
  return uid.isValid() && uid.value() == allowedUid_;
}

// Signals and other non-call messages return false and are left to QtDBus. The caller check comes
// before the Starting check, so a foreign uid gets AccessDenied even during startup. A call with
// no interface is treated as a call on the service's own interface. Every call handled here gets
// exactly one reply.
bool QuellmarBusService::handleMessage(const QDBusMessage& message,
                                       const QDBusConnection& connection) {
  if (message.type() != QDBusMessage::MethodCallMessage) {
    return false;
  }
  if (message.interface() == kIntrospectable || message.interface() == kPeer) {
    return false;  // QtDBus answers these from introspect()
  }
  QDBusMessage reply;
  if (!callerIsAllowed(message, connection)) {
    reply = message.createErrorReply(QDBusError::AccessDenied,
                                     QStringLiteral("Only the user running Quellmar may call it."));
  } else if (!target_) {
    reply = message.createErrorReply(QString::fromLatin1(kErrorStarting),
                                     QStringLiteral("Quellmar is still starting."));
  } else if (message.interface() == kPropertiesInterface) {
    reply = handleProperties(message);
  } else if (message.interface().isEmpty() || message.interface() == interfaceName()) {
    reply = handleMethod(message);
  } else {
    reply = message.createErrorReply(QDBusError::UnknownInterface, message.interface());
  }
  connection.send(reply);
  return true;
}

// Any argument is rejected before the method is looked up, even for a method that does not exist.
QDBusMessage QuellmarBusService::handleMethod(const QDBusMessage& message) {
  const QString method = message.member();
  if (!message.arguments().isEmpty()) {
    return message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("No arguments."));
  }
  if (method == QStringLiteral("LockAllNow")) {
    if (!target_->isEnabled()) {
      return message.createErrorReply(QString::fromLatin1(kErrorProtectionOff),
                                      QStringLiteral("Protection is off."));
    }
    target_->lockAllNow();
  } else if (method == QStringLiteral("StartLockOnEveryReturn")) {
    // The request is made first and judged by its effect afterwards. If Lock on Every Return was
    // already active, the call succeeds.
    target_->startLockOnEveryReturn();
    if (!target_->isLockOnEveryReturnActive()) {
      return message.createErrorReply(
          QString::fromLatin1(kErrorNotStarted),
          QStringLiteral("Lock on Every Return needs protection on, at least one protected app "
                         "and no unlock or change waiting for authentication."));
    }
  } else if (method == QStringLiteral("ShowMainWindow")) {
    target_->showMainWindow();
  } else {
    return message.createErrorReply(QDBusError::UnknownMethod, method);
  }
  // The PropertiesChanged signal is sent here, before handleMessage sends the reply, so a caller
  // watching the signal sees the new values no later than its reply.
  publishChanges();
  return message.createReply();
}

// The interface is checked first, so Set on a foreign interface gets UnknownInterface rather than
// PropertyReadOnly. GetAll needs exactly one argument and Get exactly two; any other count falls
// through to UnknownMethod.
QDBusMessage QuellmarBusService::handleProperties(const QDBusMessage& message) {
  const QVariantList arguments = message.arguments();
  const QString interface = arguments.value(0).toString();
  if (interface != interfaceName()) {
    return message.createErrorReply(QDBusError::UnknownInterface, interface);
  }
  const QVariantMap properties = currentProperties();
  if (message.member() == QStringLiteral("GetAll") && arguments.size() == 1) {
    return message.createReply(QVariant::fromValue(properties));
  }
  if (message.member() == QStringLiteral("Get") && arguments.size() == 2) {
    const QString name = arguments.value(1).toString();
    // An optional property whose function is unset does not exist here, so asking for it gives
    // UnknownProperty.
    if (!properties.contains(name)) {
      return message.createErrorReply(QDBusError::UnknownProperty, name);
    }
    // Wrapping the value in QDBusVariant marshals it as the 'v' type that Get declares.
    return message.createReply(QVariant::fromValue(QDBusVariant(properties.value(name))));
  }
  if (message.member() == QStringLiteral("Set")) {
    return message.createErrorReply(QDBusError::PropertyReadOnly,
                                    QStringLiteral("Quellmar's properties are read-only."));
  }
  return message.createErrorReply(QDBusError::UnknownMethod, message.member());
}

std::optional<QString> callRunningQuellmar(const QDBusConnection& connection,
                                           const QString& method) {
  if (!connection.isConnected()) {
    return QStringLiteral("There is no session bus to reach Quellmar on.");
  }
  auto call = QDBusMessage::createMethodCall(QString::fromLatin1(QuellmarBusService::kServiceName),
                                             QString::fromLatin1(QuellmarBusService::kObjectPath),
                                             interfaceName(), method);
  // Never start anything through D-Bus activation: only a Quellmar already running is asked.
  call.setAutoStartService(false);
  // A Quellmar that has just claimed its name may still be building its runtime.
  QDeadlineTimer deadline(10000);
  for (;;) {
    const QDBusMessage reply = connection.call(call, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ReplyMessage) {
      return std::nullopt;
    }
    // Once the deadline has passed, Error.Starting falls through and its message is returned to
    // the user.
    if (reply.errorName() == QString::fromLatin1(QuellmarBusService::kErrorStarting) &&
        !deadline.hasExpired()) {
      QThread::msleep(100);
      continue;
    }
    if (reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown") ||
        reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner")) {
      return QStringLiteral("Quellmar is not running.");
    }
    // Any other error is shown by its message, or by its error name when the message is empty.
    return reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
  }
}

}  // namespace quellmar
