// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

namespace quellmar {

// True when the UTF-8 text is empty once white space and line breaks are trimmed from both ends:
// every code point is a space separator (Zs), a tab, a line or paragraph separator, or one of
// U+000A–U+000D and U+0085. Invalid UTF-8 is never blank, so a corrupt identifier is judged by
// the rules that follow rather than waved through as empty.
bool isBlank(std::string_view text);

}  // namespace quellmar
