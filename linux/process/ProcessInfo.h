// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quellmar {

// One process, told apart from any later process that reuses its identifier by its start time
// (clock ticks after boot, /proc/PID/stat field 22).
struct ProcessKey {
  std::int32_t pid = 0;
  std::uint64_t startTime = 0;
  friend bool operator==(const ProcessKey&, const ProcessKey&) = default;
};

struct ProcessKeyHash {
  std::size_t operator()(const ProcessKey& key) const noexcept {
    return std::hash<std::uint64_t>()((static_cast<std::uint64_t>(key.pid) << 40) ^ key.startTime);
  }
};

// The live process with this identifier now; none when there is none, or it has ended and
// only waits to be reaped (zombie).
std::optional<ProcessKey> currentProcessKey(std::int32_t pid);

// The parent of process `pid` (/proc/PID/stat field 4); none when it cannot be read.
std::optional<std::int32_t> parentProcessIdentifier(std::int32_t pid);

// Whether `key` still names a live process.
bool isProcessAlive(const ProcessKey& key);

// The value of `name` in the process's initial environment; none when unset or unreadable.
std::optional<std::string> processEnvironmentValue(std::int32_t pid, std::string_view name);

// The application ID from Flatpak's sandbox metadata (/.flatpak-info inside the process's root).
std::optional<std::string> flatpakApplicationId(std::int32_t pid);

}  // namespace quellmar
