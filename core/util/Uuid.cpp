// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/Uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace quellmar {

// getrandom may return fewer bytes than asked or be interrupted, so the loop keeps filling from
// the offset reached and retries on EINTR.
Uuid Uuid::random() {
  Uuid uuid;
  std::size_t filled = 0;
  while (filled < uuid.bytes_.size()) {
    const ssize_t got = getrandom(uuid.bytes_.data() + filled, uuid.bytes_.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      // No strong randomness means attempt identifiers could be predicted; refusing to run
      // is the only safe answer.
      std::abort();
    }
    filled += static_cast<std::size_t>(got);
  }
  // Stamps the version-4 layout: the high nibble of byte 6 becomes 4 (0xA7 → 0x47) and the top two
  // bits of byte 8 become 10 (0xFF → 0xBF).
  uuid.bytes_[6] = static_cast<std::uint8_t>((uuid.bytes_[6] & 0x0F) | 0x40);
  uuid.bytes_[8] = static_cast<std::uint8_t>((uuid.bytes_[8] & 0x3F) | 0x80);
  return uuid;
}

namespace {
int hexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}
}  // namespace

// The text must be exactly 36 characters, with dashes at 8, 13, 18 and 23 and 32 hex digits of
// either case, read in pairs into the 16 bytes. Version bits are not checked.
std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (text.size() != 36) {
    return std::nullopt;
  }
  Uuid uuid;
  std::size_t byte = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') {
        return std::nullopt;
      }
      ++i;
      continue;
    }
    const int high = hexValue(text[i]);
    const int low = hexValue(text[i + 1]);
    if (high < 0 || low < 0) {
      return std::nullopt;
    }
    uuid.bytes_[byte++] = static_cast<std::uint8_t>(high * 16 + low);
    i += 2;
  }
  return uuid;
}

// A dash before bytes 4, 6, 8 and 10 gives the 8-4-4-4-12 grouping that parse accepts back.
std::string Uuid::toString() const {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) {
      out.push_back('-');
    }
    out.push_back(kDigits[bytes_[i] >> 4]);
    out.push_back(kDigits[bytes_[i] & 0x0F]);
  }
  return out;
}

}  // namespace quellmar

// Uses the first sizeof(std::size_t) bytes unchanged. For random() values these are random, apart
// from the fixed nibble in byte 6 when size_t spans it.
std::size_t std::hash<quellmar::Uuid>::operator()(const quellmar::Uuid& uuid) const noexcept {
  std::size_t h = 0;
  std::memcpy(&h, uuid.bytes().data(), sizeof h);
  return h;
}
