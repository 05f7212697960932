// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace quellmar::testing {

// Reads the catalogue of `language` from `localeDirectory` from now on, as a user whose
// LANGUAGE names it would. The locale itself stays en_US.UTF-8 (set before the application object).
void useLanguage(const std::string& localeDirectory, const std::string& language);
// Back to the English texts of the sources.
void useSourceLanguage();

}  // namespace quellmar::testing
