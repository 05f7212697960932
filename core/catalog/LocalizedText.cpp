// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalog/LocalizedText.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stsearch.h>
#include <unicode/tblcoll.h>
#include <unicode/unistr.h>

#include <cstring>
#include <memory>

namespace quellmar {
namespace {

// A process started with LANG=C gets ICU's "en_US_POSIX", whose collation tailoring orders ASCII
// by code point: upper case before all lower case, with case a primary difference. That is the
// opposite of what people expect from a name list, so such a process sorts by the root order.
icu::Locale collationLocale() {
  const icu::Locale& locale = icu::Locale::getDefault();
  if (std::strcmp(locale.getVariant(), "POSIX") == 0) {
    return icu::Locale::getRoot();
  }
  return locale;
}

std::unique_ptr<icu::Collator> makeCollator(icu::Collator::ECollationStrength strength,
                                            bool numeric) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(collationLocale(), status));
  if (U_FAILURE(status) || !collator) {
    status = U_ZERO_ERROR;
    collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
      return nullptr;
    }
  }
  collator->setStrength(strength);
  collator->setAttribute(UCOL_NUMERIC_COLLATION, numeric ? UCOL_ON : UCOL_OFF, status);
  // Names arrive in whatever normalization form their files used.
  collator->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
  if (U_FAILURE(status)) {
    return nullptr;
  }
  return collator;
}

// Collators are configured once here and then only cloned: ICU allows concurrent const use of a
// collator, but its setters and its search iterators are not safe to share, so every thread (the
// main thread and the catalog's background scan alike) works on clones of its own.
struct CollatorSet {
  std::unique_ptr<icu::Collator> order;     // primary strength, numbers by value
  std::unique_ptr<icu::Collator> tiebreak;  // tertiary strength, numbers by value
  std::unique_ptr<icu::Collator> search;    // primary strength, digits one by one

  CollatorSet clone() const {
    auto copy = [](const std::unique_ptr<icu::Collator>& c) {
      return c ? std::unique_ptr<icu::Collator>(c->clone()) : nullptr;
    };
    return {copy(order), copy(tiebreak), copy(search)};
  }
};

const CollatorSet& prototypes() {
  static const CollatorSet set{makeCollator(icu::Collator::PRIMARY, true),
                               makeCollator(icu::Collator::TERTIARY, true),
                               makeCollator(icu::Collator::PRIMARY, false)};
  return set;
}

CollatorSet& threadCollators() {
  thread_local CollatorSet set = prototypes().clone();
  return set;
}

int sign(int value) {
  return (value > 0) - (value < 0);
}

int byteCompare(std::string_view a, std::string_view b) {
  return sign(a.compare(b));
}

int collate(const icu::Collator* collator, std::string_view a, std::string_view b) {
  if (!collator) {
    return 0;
  }
  UErrorCode status = U_ZERO_ERROR;
  UCollationResult result =
      collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                            icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
  return U_SUCCESS(status) ? static_cast<int>(result) : 0;
}

}  // namespace

int localizedStandardCompare(std::string_view a, std::string_view b) {
  // Names equal but for case or accents still get a fixed order (then, as a last resort, their
  // bytes), so that sorting the same list always gives the same result.
  CollatorSet& collators = threadCollators();
  if (int primary = collate(collators.order.get(), a, b)) {
    return primary;
  }
  if (int tertiary = collate(collators.tiebreak.get(), a, b)) {
    return tertiary;
  }
  return byteCompare(a, b);
}

bool localizedStandardContains(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) {
    return true;
  }
  auto* collator = dynamic_cast<icu::RuleBasedCollator*>(threadCollators().search.get());
  if (!collator) {
    return haystack.find(needle) != std::string_view::npos;
  }
  icu::UnicodeString pattern = icu::UnicodeString::fromUTF8(
      icu::StringPiece(needle.data(), static_cast<int32_t>(needle.size())));
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(haystack.data(), static_cast<int32_t>(haystack.size())));
  if (text.isEmpty()) {
    return false;
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::StringSearch search(pattern, text, collator, nullptr, status);
  if (U_FAILURE(status)) {
    return false;
  }
  int32_t position = search.first(status);
  return U_SUCCESS(status) && position != USEARCH_DONE;
}

}  // namespace quellmar
