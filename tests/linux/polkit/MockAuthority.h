// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVariantList>

#include <functional>
#include <memory>
#include <vector>

#include "tasks/VirtualTaskLoop.h"

namespace quellmar::testing {

// A dbus-daemon of our own, so no test ever talks to the machine's polkit.
class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  bool isRunning() const { return !address_.isEmpty(); }
  const QString& address() const { return address_; }
  // A fresh connection to this bus under `name`.
  QDBusConnection connect(const QString& name) const;

 private:
  QTemporaryDir dir_;
  QProcess daemon_;
  QString address_;
};

// python3-dbusmock serving org.freedesktop.PolicyKit1 on a PrivateBus.
class MockAuthority {
 public:
  struct Call {
    QString method;
    QVariantList arguments;
  };

  // The polkitd template, with CancelCheckAuthorization added (the template lacks it).
  static std::unique_ptr<MockAuthority> polkitd(const PrivateBus& bus);
  // A bare authority whose CheckAuthorization fails with polkit's "not registered" error, as
  // when the action's policy file is not installed.
  static std::unique_ptr<MockAuthority> withoutActions(const PrivateBus& bus);
  // A bare authority whose CheckAuthorization answers every call with `result`, a Python
  // (is_authorized, is_challenge, details) tuple such as "(False, False, {})".
  static std::unique_ptr<MockAuthority> answering(const PrivateBus& bus, const QString& result);
  ~MockAuthority();

  // Calls a method of the mock control interface (SetAllowed, SimulateHang, …).
  bool control(const QString& method, const QVariantList& arguments = {});
  bool setBackendVersion(const QString& version);
  bool hasHangingCalls();
  std::vector<Call> calls(const QString& method);

 private:
  MockAuthority(const PrivateBus& bus, const QStringList& arguments);
  static std::unique_ptr<MockAuthority> bare(const PrivateBus& bus, const QString& checkCode);
  bool waitUntilServing();
  bool addMethod(const QString& name, const QString& inSignature, const QString& outSignature,
                 const QString& code);

  QDBusConnection control_;
  QProcess process_;
};

// Runs the Qt event loop and the task loop until `done` answers true or ten seconds pass.
bool pumpUntil(VirtualTaskLoop& loop, const std::function<bool()>& done);
// Runs both loops for a short while, to let anything that was going to happen happen.
void pumpFor(VirtualTaskLoop& loop, int milliseconds);

}  // namespace quellmar::testing
