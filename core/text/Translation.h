// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace quellmar {

// Every text a person sees comes from the gettext catalogue of this domain. With no catalogue
// for the user's languages the English text is shown as written.
inline constexpr const char* kTextDomain = "quellmar";

// Marks a text for the catalogue where it is stored, untranslated, in a table; the table's
// reader passes it through tx() when it shows it.
constexpr const char* txNoop(const char* msgid) {
  return msgid;
}

// The user's-language form of a whole sentence.
std::string tx(const char* msgid);
// The same for a text kept for the life of the program: the catalogue's own copy.
std::string_view txView(const char* msgid);
// The plural form that fits `count` in the user's language.
std::string ntx(const char* singular, const char* plural, unsigned long count);

// The sentence with each "{key}" replaced by its value; a key that is not given stays as it is.
// Values are inserted as they are, so a value holding braces is never expanded again.
std::string fillText(std::string_view pattern,
                     std::initializer_list<std::pair<std::string_view, std::string_view>> values);

// Reads the catalogue from `localeDirectory` (holding <language>/LC_MESSAGES/quellmar.mo) and
// answers in UTF-8 whatever the locale's own character set.
void bindTextCatalogue(const std::string& localeDirectory);

}  // namespace quellmar
