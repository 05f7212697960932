// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalog/LocalizedText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace quellmar {
namespace {

// Folds any comparison result to -1, 0 or 1. For example, -7 gives 0 - 1 = -1 and 0 gives 0.
int sign(int value) {
  return (value > 0) - (value < 0);
}

struct CompareCase {
  std::string a;
  std::string b;
  int expected;  // sign of compare(a, b)
};

// Each pair is checked in both orders, so the reversed comparison must flip the sign. "App 9"
// before "App 10" shows digit runs compared as numbers. "APP 10" after "app 9" shows the number
// outweighs the case.
TEST(LocalizedStandardCompare, OrdersLikeAFileBrowser) {
  const std::vector<CompareCase> cases = {
      {"App 9", "App 10", -1},
      {"APP 10", "app 9", 1},
      {"file2", "file10", -1},
      {"apple", "Banana", -1},
      {"Zebra", "apple", 1},
      {"Éclair", "Eden", -1},  // accents do not outweigh the letters after them
      {"Café 2", "cafe 10", -1},
      {"Same", "Same", 0},
      {"", "a", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sign(localizedStandardCompare(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(sign(localizedStandardCompare(c.b, c.a)), -c.expected) << c.b << " vs " << c.a;
  }
}

// With 16 names, the triple loop runs 4096 checks of transitivity.
TEST(LocalizedStandardCompare, IsTotalSoSortingIsDeterministic) {
  // Names that differ only in case, accents, normalization form or invalid bytes still get a fixed
  // order, and only identical strings compare equal.
  const std::vector<std::string> names = {"cafe",    "Cafe",    "café",   "Café",   "Cafe\xCC\x81",
                                          "CAFE",    "cafe 10", "cafe 9", "Straße", "Strasse",
                                          "bad\xFF", "bad\xFE", "",       "  ",     "a-b",
                                          "a b"};
  for (const auto& a : names) {
    for (const auto& b : names) {
      int ab = sign(localizedStandardCompare(a, b));
      EXPECT_EQ(ab, -sign(localizedStandardCompare(b, a))) << a << " / " << b;
      // Equal only for identical bytes, so "Straße" and "Strasse" or the precomposed and
      // decomposed "Café" must still get an order.
      EXPECT_EQ(ab == 0, a == b) << a << " / " << b;
      for (const auto& c : names) {
        // Transitivity is only checked along chains where both a < b and b < c hold.
        if (ab < 0 && localizedStandardCompare(b, c) < 0) {
          EXPECT_LT(localizedStandardCompare(a, c), 0) << a << " < " << b << " < " << c;
        }
      }
    }
  }

  // Because only identical strings compare equal, a consistent total order has a single sorted
  // result. Sorting the list and its reverse must therefore agree exactly.
  auto sorted = [&](std::vector<std::string> list) {
    std::sort(list.begin(), list.end(), [](const std::string& x, const std::string& y) {
      return localizedStandardCompare(x, y) < 0;
    });
    return list;
  };
  std::vector<std::string> reversed(names.rbegin(), names.rend());
  EXPECT_EQ(sorted(names), sorted(reversed));
}

struct ContainsCase {
  std::string haystack;
  std::string needle;
  bool expected;
};

// The "Términal x" case fails because the needle is longer than anything in the haystack. The
// "texteditor" case fails because the space is not ignored.
TEST(LocalizedStandardContains, IgnoresCaseAndAccents) {
  const std::vector<ContainsCase> cases = {
      {"Café", "cafe", true},
      {"cafe", "CAFÉ", true},
      {"Cafe\xCC\x81 Noir", "café", true},  // decomposed accent in the haystack
      {"Résumé Builder", "resume b", true},
      {"Firefox", "FOX", true},
      {"Firefox", "foxy", false},
      {"App 10", "1", true},  // digits are searched one by one, not as a number
      {"App 10", "app 1", true},
      {"Straße", "strasse", true},  // ICU treats ß as "ss" at the base-letter level
      {"Strasse", "straße", true},
      {"Text Editor", "editor", true},
      {"Text Editor", "texteditor", false},
      {"anything", "", true},
      {"", "a", false},
      {"Terminal", "Términal x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(localizedStandardContains(c.haystack, c.needle), c.expected)
        << '"' << c.haystack << "\" contains \"" << c.needle << '"';
  }
}

// Even indexes get "äpp", odd ones get "App". Both run through the comparison on the worker and
// through contains on the main thread at the same time.
TEST(LocalizedText, BackgroundThreadGetsTheSameAnswers) {
  // The catalog sorts on a worker thread while the main thread searches.
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) {
    names.push_back((i % 2 ? "App " : "äpp ") + std::to_string(i));
  }
  auto sortAll = [](std::vector<std::string> list) {
    std::sort(list.begin(), list.end(), [](const std::string& x, const std::string& y) {
      return localizedStandardCompare(x, y) < 0;
    });
    return list;
  };
  std::vector<std::string> fromWorker;
  std::thread worker([&] { fromWorker = sortAll(names); });
  int hits = 0;
  for (const auto& name : names) {
    hits += localizedStandardContains(name, "APP 1") ? 1 : 0;
  }
  worker.join();
  EXPECT_EQ(fromWorker, sortAll(names));
  // "äpp 0" comes first because the accent does not outweigh the letters and 0 is the smallest
  // number. "App 299" comes last as the largest number.
  EXPECT_EQ(fromWorker.front(), "äpp 0");
  EXPECT_EQ(fromWorker.back(), "App 299");
  // Both spellings match "APP 1", since accents and case are ignored. Only numbers starting with 1
  // match: 1 + 10 + 100 = 111.
  EXPECT_EQ(hits, 111);  // 1, 10-19, 100-199
}

}  // namespace
}  // namespace quellmar
