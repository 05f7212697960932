// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quellmar {

// A random version-4 UUID. Attempt identifiers and settings tokens must not be guessable or
// repeat, so they come from the kernel's cryptographically strong generator.
class Uuid {
 public:
  static Uuid random();
  static std::optional<Uuid> parse(std::string_view text);

  std::string toString() const;  // lower-case 8-4-4-4-12
  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
  int version() const { return bytes_[6] >> 4; }

  friend bool operator==(const Uuid&, const Uuid&) = default;

 private:
  Uuid() = default;
  std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace quellmar

template <>
struct std::hash<quellmar::Uuid> {
  std::size_t operator()(const quellmar::Uuid& uuid) const noexcept;
};
