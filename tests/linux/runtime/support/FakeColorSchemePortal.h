// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include "BusTestBed.h"

namespace quellmar::testing {

// A desktop portal on a private bus that answers org.freedesktop.appearance color-scheme (Read as
// portals before ReadOne answer it, and ReadOne) and announces changes to it.
class FakeColorSchemePortal {
 public:
  static inline const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
  static inline const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
  static inline const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");

  FakeColorSchemePortal(PrivateBus& bus, uint scheme)
      : mock_(bus, kPortal, {"--session", kPortal, kPath, kSettings}) {
    // Read() of portals before ReadOne() wraps the value in a second variant.
    mock_.mock(kPath, QStringLiteral("AddMethod"),
               {kSettings, QStringLiteral("Read"), QStringLiteral("ss"), QStringLiteral("v"),
                QStringLiteral("ret = dbus.UInt32(%1, variant_level=1)").arg(scheme)});
    mock_.mock(kPath, QStringLiteral("AddMethod"),
               {kSettings, QStringLiteral("ReadOne"), QStringLiteral("ss"), QStringLiteral("v"),
                QStringLiteral("ret = dbus.UInt32(%1)").arg(scheme)});
  }
  void announce(uint scheme) {
    const auto reply = mock_.emitSignal(
        kPath, kSettings, QStringLiteral("SettingChanged"), "ssv",
        {QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), scheme});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  }

 private:
  DBusMock mock_;
};

}  // namespace quellmar::testing
