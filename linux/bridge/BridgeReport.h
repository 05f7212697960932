// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

namespace quellmar {

// One window as the shell's code describes it.
struct BridgeWindow {
  std::string id;
  std::string desktopFile;  // "org.example.Notes.desktop", or empty
  std::int32_t processIdentifier = 0;
  bool isNormal = false;
  bool isMinimized = false;
  bool isActive = false;
};

// A report from the shell's code, read and checked field by field (ShellBridgeProtocol.h).
struct BridgeReport {
  enum class Kind {
    hello,
    activated,
    added,
    removed,
    minimized,
    unminimized,
    ack,
    done,
    echo,
    action,
    menu,
    bye
  };

  Kind kind = Kind::hello;
  std::string session;
  std::int64_t sequence = 0;
  double scriptMilliseconds = 0;
  std::optional<BridgeWindow> window;  // present for the window events
  bool enforced = false;
  bool byScript = false;
  std::int64_t serial = 0;      // ack, done, echo
  std::int64_t generation = 0;  // ack
  bool ok = false;              // done
  int count = 0;                // done
  std::string name;             // action: the button; menu: the row
  bool lockScreen = false;      // bye: the shell stops its code for its lock screen

  // None for anything that is not a complete report of this protocol version.
  static std::optional<BridgeReport> parse(const QString& text);
  // The window events, which carry a window; the others answer commands or ask for something.
  bool isWindowEvent() const { return window.has_value(); }
};

// The shell's poll cursor.
struct BridgeCursor {
  std::string session;
  std::int64_t acknowledged = 0;
  static std::optional<BridgeCursor> parse(const QString& text);
};

}  // namespace quellmar
