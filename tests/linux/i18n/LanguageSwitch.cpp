// SPDX-License-Identifier: GPL-3.0-or-later
#include "LanguageSwitch.h"

#include <stdlib.h>

#include "text/Translation.h"

// glibc's counter of catalogue changes; raising it drops gettext's cache of earlier answers.
extern "C" int _nl_msg_cat_cntr;

namespace quellmar::testing {

void useLanguage(const std::string& localeDirectory, const std::string& language) {
  setenv("LANGUAGE", language.c_str(), 1);
  bindTextCatalogue(localeDirectory);
  ++_nl_msg_cat_cntr;
}

void useSourceLanguage() {
  unsetenv("LANGUAGE");
  ++_nl_msg_cat_cntr;
}

}  // namespace quellmar::testing
