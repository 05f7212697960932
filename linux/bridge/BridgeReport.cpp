// SPDX-License-Identifier: GPL-3.0-or-later
#include "bridge/BridgeReport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "bridge/ShellBridgeProtocol.h"

namespace quellmar {
namespace {

// Parses the text as UTF-8 JSON and gives none for a syntax error or for any top level other than
// an object, an array included, so every reader below works on a QJsonObject.
std::optional<QJsonObject> object(const QString& text) {
  QJsonParseError error;
  const auto document = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) {
    return std::nullopt;
  }
  return document.object();
}

// Whole numbers only, in the range JSON numbers carry exactly.
std::optional<std::int64_t> integer(const QJsonObject& o, const char* key) {
  const auto value = o.value(QLatin1String(key));
  if (!value.isDouble()) {
    return std::nullopt;
  }
  // JSON numbers arrive as doubles: 7.0 passes as 7, while 7.5, an infinity and anything beyond
  // 2^53−1 (where neighbouring whole numbers share one double) are refused, so the cast below
  // neither rounds nor overflows.
  const double d = value.toDouble();
  if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9007199254740991.0) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(d);
}

// None when the key is missing or holds anything but a JSON boolean; the string "true" or the
// number 1 does not count.
std::optional<bool> boolean(const QJsonObject& o, const char* key) {
  const auto value = o.value(QLatin1String(key));
  return value.isBool() ? std::optional(value.toBool()) : std::nullopt;
}

// A missing key and a non-string both give none; an empty string comes back as is, and each caller
// decides whether empty is allowed.
std::optional<std::string> string(const QJsonObject& o, const char* key) {
  const auto value = o.value(QLatin1String(key));
  return value.isString() ? std::optional(value.toString().toStdString()) : std::nullopt;
}

// The nested "window" object must carry all six fields with the right types. The id must be
// non-empty, and the pid must lie between 0 and the 32-bit maximum, so the narrowing below keeps
// its value. desktopFile may be empty.
std::optional<BridgeWindow> windowOf(const QJsonObject& o) {
  const auto value = o.value(QLatin1String("window"));
  if (!value.isObject()) {
    return std::nullopt;
  }
  const QJsonObject w = value.toObject();
  auto id = string(w, "id");
  auto desktopFile = string(w, "desktopFile");
  const auto pid = integer(w, "pid");
  const auto normal = boolean(w, "normal");
  const auto minimized = boolean(w, "minimized");
  const auto active = boolean(w, "active");
  if (!id || id->empty() || !desktopFile || !pid || *pid < 0 ||
      *pid > std::numeric_limits<std::int32_t>::max() || !normal || !minimized || !active) {
    return std::nullopt;
  }
  return BridgeWindow{
      std::move(*id), std::move(*desktopFile), static_cast<std::int32_t>(*pid), *normal, *minimized,
      *active};
}

// parse compares against these names exactly, so a kind in other letter case, or one not listed,
// makes the whole report unknown.
constexpr std::array<std::pair<const char*, BridgeReport::Kind>, 12> kKinds{{
    {"hello", BridgeReport::Kind::hello},
    {"activated", BridgeReport::Kind::activated},
    {"added", BridgeReport::Kind::added},
    {"removed", BridgeReport::Kind::removed},
    {"minimized", BridgeReport::Kind::minimized},
    {"unminimized", BridgeReport::Kind::unminimized},
    {"ack", BridgeReport::Kind::ack},
    {"done", BridgeReport::Kind::done},
    {"echo", BridgeReport::Kind::echo},
    {"action", BridgeReport::Kind::action},
    {"menu", BridgeReport::Kind::menu},
    {"bye", BridgeReport::Kind::bye},
}};

// What an "action" and a "menu" report may name; anything else is refused.
constexpr std::array<const char*, 2> kActions{"unlock", "back"};
constexpr std::array<const char*, 4> kMenuRows{"turnOn", "turnOff", "endLockOnEveryReturn", "quit"};

// Returns the string only when it equals one of the names. A missing or non-string key gives none
// from string(), which never equals a name, so it is refused the same way.
template <std::size_t N>
std::optional<std::string> oneOf(const QJsonObject& o, const char* key,
                                 const std::array<const char*, N>& names) {
  auto value = string(o, key);
  for (const char* name : names) {
    if (value == name) {
      return value;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<BridgeReport> BridgeReport::parse(const QString& text) {
  const auto o = object(text);
  // integer() gives none for a missing or fractional "v", and none never equals the version, so
  // both are refused here.
  if (!o || integer(*o, "v") != shellbridge::kVersion) {
    return std::nullopt;
  }
  BridgeReport report;
  const auto session = string(*o, "session");
  const auto sequence = integer(*o, "seq");
  const auto kind = string(*o, "kind");
  const auto t = o->value(QLatin1String("t"));
  // Every report needs a non-empty session, a sequence of zero or more and a kind string. "t" only
  // has to be a number; unlike the integer fields it may be fractional.
  if (!session || session->empty() || !sequence || *sequence < 0 || !kind || !t.isDouble()) {
    return std::nullopt;
  }
  report.session = *session;
  report.sequence = *sequence;
  report.scriptMilliseconds = t.toDouble();
  bool known = false;
  for (const auto& [name, value] : kKinds) {
    if (*kind == name) {
      report.kind = value;
      known = true;
    }
  }
  if (!known) {
    return std::nullopt;
  }
  // Each kind then demands its own fields, and a report that lacks any one is dropped whole.
  // Fields a kind does not carry keep their defaults of zero, false or empty.
  switch (report.kind) {
    case Kind::hello:
      return report;
    case Kind::activated:
    case Kind::added:
    // These three kinds need both a valid window and the "enforced" boolean; a window without
    // "enforced" is refused.
    case Kind::unminimized: {
      report.window = windowOf(*o);
      const auto enforced = boolean(*o, "enforced");
      if (!report.window || !enforced) {
        return std::nullopt;
      }
      report.enforced = *enforced;
      return report;
    }
    case Kind::removed:
      report.window = windowOf(*o);
      return report.window ? std::optional(report) : std::nullopt;
    case Kind::minimized: {
      report.window = windowOf(*o);
      const auto byScript = boolean(*o, "byScript");
      if (!report.window || !byScript) {
        return std::nullopt;
      }
      report.byScript = *byScript;
      return report;
    }
    // Serials must be positive, so 0 or a negative one is refused. The generation is only required
    // to be whole; ShellBridge compares it with what it pushed.
    case Kind::ack: {
      const auto serial = integer(*o, "serial");
      const auto generation = integer(*o, "generation");
      if (!serial || *serial <= 0 || !generation) {
        return std::nullopt;
      }
      report.serial = *serial;
      report.generation = *generation;
      return report;
    }
    case Kind::done: {
      const auto serial = integer(*o, "serial");
      const auto ok = boolean(*o, "ok");
      const auto count = integer(*o, "count");
      // The count is held to 0..100000, so the narrowing to int below keeps its value.
      if (!serial || *serial <= 0 || !ok || !count || *count < 0 || *count > 100000) {
        return std::nullopt;
      }
      report.serial = *serial;
      report.ok = *ok;
      report.count = static_cast<int>(*count);
      return report;
    }
    case Kind::echo: {
      const auto serial = integer(*o, "serial");
      if (!serial || *serial <= 0) {
        return std::nullopt;
      }
      report.serial = *serial;
      return report;
    }
    // An action names its button in "name" and a menu names its row in "row"; both end up in
    // report.name.
    case Kind::action:
    case Kind::menu: {
      auto name =
          report.kind == Kind::action ? oneOf(*o, "name", kActions) : oneOf(*o, "row", kMenuRows);
      if (!name) {
        return std::nullopt;
      }
      report.name = std::move(*name);
      return report;
    }
    case Kind::bye: {
      const auto lockScreen = boolean(*o, "lockScreen");
      if (!lockScreen) {
        return std::nullopt;
      }
      report.lockScreen = *lockScreen;
      return report;
    }
  }
  // Reached only if kind holds a value outside the enumerators handled above.
  return std::nullopt;
}

std::optional<BridgeCursor> BridgeCursor::parse(const QString& text) {
  const auto o = object(text);
  if (!o || integer(*o, "v") != shellbridge::kVersion) {
    return std::nullopt;
  }
  const auto session = string(*o, "session");
  const auto acknowledged = integer(*o, "acked");
  // "acked" may be 0, meaning nothing is acknowledged yet; ShellBridge drops queued commands whose
  // serial is at or below it.
  if (!session || session->empty() || !acknowledged || *acknowledged < 0) {
    return std::nullopt;
  }
  return BridgeCursor{*session, *acknowledged};
}

}  // namespace quellmar
