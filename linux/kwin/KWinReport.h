// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

namespace quellmar {

// One window as the script describes it.
struct KWinWindow {
  std::string id;
  std::string desktopFile;  // "org.example.Notes.desktop", or empty
  std::int32_t processIdentifier = 0;
  bool isNormal = false;
  bool isMinimized = false;
  bool isActive = false;
};

// A report from the script, read and checked field by field (KWinBridgeProtocol.h).
struct KWinReport {
  enum class Kind { hello, activated, added, removed, minimized, unminimized, ack, done, echo };

  Kind kind = Kind::hello;
  std::string session;
  std::int64_t sequence = 0;
  double scriptMilliseconds = 0;
  std::optional<KWinWindow> window;  // present for the window events
  bool enforced = false;
  bool byScript = false;
  std::int64_t serial = 0;      // ack, done, echo
  std::int64_t generation = 0;  // ack
  bool ok = false;              // done
  int count = 0;                // done

  // None for anything that is not a complete report of this protocol version.
  static std::optional<KWinReport> parse(const QString& text);
};

// The script's poll cursor.
struct KWinCursor {
  std::string session;
  std::int64_t acknowledged = 0;
  static std::optional<KWinCursor> parse(const QString& text);
};

}  // namespace quellmar
