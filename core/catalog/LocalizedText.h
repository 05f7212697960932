// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

namespace quellmar {

// The ordering people expect in a file browser: case- and accent-insensitive, runs of digits
// compared by numeric value ("App 9" before "App 10"), in the user's locale. Answers <0, 0 or >0.
// Input is UTF-8; invalid sequences compare by their bytes rather than failing.
int localizedStandardCompare(std::string_view a, std::string_view b);

// Case- and accent-insensitive containment in the user's locale. An empty needle is contained in
// everything.
bool localizedStandardContains(std::string_view haystack, std::string_view needle);

}  // namespace quellmar
