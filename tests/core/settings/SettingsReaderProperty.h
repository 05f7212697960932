// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quellmar {

// What must hold for any bytes handed to the settings reader: it answers instead of crashing,
// and whatever it accepts is valid and survives a write and a second read unchanged, with the
// writer's output stable. Answers a description of the first violation, or none.
std::optional<std::string> settingsReaderViolation(std::string_view bytes);

}  // namespace quellmar
