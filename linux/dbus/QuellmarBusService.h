// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QString>
#include <functional>
#include <optional>

namespace quellmar {

// Quellmar's object on the session bus, for keyboard shortcuts and scripts. Everything reachable
// here can only make protection stronger or read it: there is no way to unlock an app, turn
// protection off, end Lock on Every Return or quit. Calls are accepted only from processes of the
// user Quellmar runs as (the bus daemon vouches for the caller's uid).
//
//   service io.quellmar.Quellmar, object /io/quellmar/Quellmar, interface io.quellmar.Quellmar
//   LockAllNow()                 errors: ...Error.ProtectionOff
//   StartLockOnEveryReturn()     errors: ...Error.NotStarted
//   ShowMainWindow()
//   property Status (s), IsEnabled (b), IsLockOnEveryReturnActive (b), HasProtectedApps (b),
//   CanEditSettings (b), read-only, announced by org.freedesktop.DBus.Properties.PropertiesChanged
//   (the last two say which of the menu's rows can be used, for a menu drawn by the desktop)
class QuellmarBusService final : public QDBusVirtualObject {
  Q_OBJECT

 public:
  static constexpr const char* kServiceName = "io.quellmar.Quellmar";
  static constexpr const char* kObjectPath = "/io/quellmar/Quellmar";
  static constexpr const char* kInterface = "io.quellmar.Quellmar";
  static constexpr const char* kErrorStarting = "io.quellmar.Quellmar.Error.Starting";
  static constexpr const char* kErrorProtectionOff = "io.quellmar.Quellmar.Error.ProtectionOff";
  static constexpr const char* kErrorNotStarted = "io.quellmar.Quellmar.Error.NotStarted";

  // What the service reaches in the running program.
  struct Target {
    std::function<QString()> status;
    std::function<bool()> isEnabled;
    std::function<bool()> isLockOnEveryReturnActive;
    std::function<void()> lockAllNow;
    std::function<void()> startLockOnEveryReturn;
    std::function<void()> showMainWindow;
    // Optional; the properties exist when these are set.
    std::function<bool()> hasProtectedApps;
    std::function<bool()> canEditSettings;
  };

  // `allowedUid` is the only caller uid served; Quellmar's own by default.
  explicit QuellmarBusService(QDBusConnection connection, std::optional<uint> allowedUid = {});
  ~QuellmarBusService() override;

  // Registers the object, then claims the name. False when another process owns the name, that
  // is, another Quellmar runs in this session; the object is unregistered again then.
  bool publish();
  // Until a target is set, every call answers Error.Starting.
  void setTarget(Target target);
  // Announces the properties whose values differ from the last announcement.
  void publishChanges();

  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

 private:
  QVariantMap currentProperties() const;
  bool callerIsAllowed(const QDBusMessage& message, const QDBusConnection& connection) const;
  QDBusMessage handleMethod(const QDBusMessage& message);
  QDBusMessage handleProperties(const QDBusMessage& message);

  QDBusConnection connection_;
  uint allowedUid_;
  std::optional<Target> target_;
  QVariantMap announced_;
  bool registered_ = false;
};

// Client side: asks the Quellmar of this session to do something. Answers none on success, or
// a message for the person at the terminal.
std::optional<QString> callRunningQuellmar(const QDBusConnection& connection,
                                           const QString& method);

}  // namespace quellmar
