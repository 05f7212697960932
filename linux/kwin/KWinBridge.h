// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "bridge/ShellBridge.h"
#include "kwin/KWinBridgeProtocol.h"

namespace quellmar {

// The bridge to Quellmar's script inside KWin: only the owner of org.kde.KWin may call it.
class KWinBridge final : public ShellBridge {
 public:
  static Endpoint endpoint() {
    return {QString::fromLatin1(kwinbridge::kKWinService),
            QString::fromLatin1(kwinbridge::kObjectPath),
            QString::fromLatin1(kwinbridge::kInterface), QStringLiteral("KWin")};
  }
  KWinBridge(QDBusConnection connection, TaskLoop& loop, Timing timing = defaultTiming(),
             QObject* parent = nullptr)
      : ShellBridge(endpoint(), std::move(connection), loop, timing, parent) {}
};

}  // namespace quellmar
