// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace quellmar {

// Writes JSON the way the settings file has always been written: two-space indentation, " : "
// between key and value, keys in byte order, "/" escaped as "\/", control characters escaped
// (\b \f \n \r \t, otherwise \u00xx in lower-case hex) and every other byte, UTF-8 included, as is.
// Empty containers keep their blank line ("[\n\n]"). No newline after the closing brace.
std::string writePrettyJson(const nlohmann::json& value);

}  // namespace quellmar
