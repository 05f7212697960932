// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/BlankText.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace quellmar {

namespace {

bool isWhitespaceOrNewline(UChar32 c) {
  if (c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029) {
    return true;
  }
  return u_charType(c) == U_SPACE_SEPARATOR;
}

}  // namespace

bool isBlank(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  // U8_NEXT works on 32-bit offsets, so a size that does not fit is refused before decoding.
  if (static_cast<std::size_t>(length) != text.size()) {
    return false;  // absurdly long text is certainly not blank
  }
  std::int32_t offset = 0;
  while (offset < length) {
    UChar32 c = 0;
    // U8_NEXT advances offset past one sequence and sets c negative for a malformed one. Empty
    // text never enters the loop and counts as blank.
    U8_NEXT(bytes, offset, length, c);
    if (c < 0 || !isWhitespaceOrNewline(c)) {
      return false;
    }
  }
  return true;
}

}  // namespace quellmar
