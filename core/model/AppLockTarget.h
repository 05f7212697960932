// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quellmar {

// One running instance of an application: its identifier (on Linux the desktop-file ID, such as
// "org.gnome.TextEditor.desktop") and its process identifier.
struct AppLockTarget {
  std::string bundleIdentifier;
  std::int32_t processIdentifier = 0;

  // The identifier is not blank after trimming and the process identifier is positive.
  bool isUsable() const;

  friend bool operator==(const AppLockTarget&, const AppLockTarget&) = default;
};

}  // namespace quellmar

template <>
struct std::hash<quellmar::AppLockTarget> {
  std::size_t operator()(const quellmar::AppLockTarget& target) const noexcept;
};
