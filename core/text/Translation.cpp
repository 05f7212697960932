// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/Translation.h"

#include <libintl.h>

namespace quellmar {

// dgettext returns the catalogue's translation, or msgid itself when there is none; the result is
// copied into the returned string.
std::string tx(const char* msgid) {
  return dgettext(kTextDomain, msgid);
}

std::string_view txView(const char* msgid) {
  // The catalogue stays mapped once loaded, and the text is the caller's own literal otherwise.
  return dgettext(kTextDomain, msgid);
}

// count picks the plural form. With no catalogue, gettext uses singular for a count of 1 and
// plural otherwise.
std::string ntx(const char* singular, const char* plural, unsigned long count) {
  return dngettext(kTextDomain, singular, plural, count);
}

// Scans left to right for each {…} pair, and the first value whose key matches wins. With values
// {app: Files}, "Open {app} {x}" gives "Open Files {x}".
std::string fillText(std::string_view pattern,
                     std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  std::string out;
  out.reserve(pattern.size());
  std::size_t position = 0;
  while (position < pattern.size()) {
    const std::size_t open = pattern.find('{', position);
    if (open == std::string_view::npos) {
      break;
    }
    const std::size_t close = pattern.find('}', open + 1);
    // An unclosed brace ends the scan, and the rest of the pattern is copied verbatim after the
    // loop.
    if (close == std::string_view::npos) {
      break;
    }
    const std::string_view key = pattern.substr(open + 1, close - open - 1);
    const auto* match = values.begin();
    while (match != values.end() && match->first != key) {
      ++match;
    }
    out.append(pattern.substr(position, open - position));
    if (match == values.end()) {
      out.append(pattern.substr(open, close - open + 1));
    } else {
      out.append(match->second);
    }
    position = close + 1;
  }
  out.append(pattern.substr(position));
  return out;
}

void bindTextCatalogue(const std::string& localeDirectory) {
  // Both settings apply to lookups made after this call.
  bindtextdomain(kTextDomain, localeDirectory.c_str());
  bind_textdomain_codeset(kTextDomain, "UTF-8");
}

}  // namespace quellmar
