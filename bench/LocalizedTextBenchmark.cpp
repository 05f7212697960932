// SPDX-License-Identifier: GPL-3.0-or-later
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "catalog/LocalizedText.h"

namespace {

// Names shaped like an applications menu: shared prefixes, accents, numbers.
std::vector<std::string> applicationNames(size_t count) {
  const std::vector<std::string> stems = {"Éditeur",  "editor",    "App",    "Calculator", "Café",
                                          "Terminal", "Über Tool", "office", "Spiel",      "ZIP"};
  // A fixed seed gives the same names on every run, so timings compare like with like.
  std::mt19937 random(42);
  std::vector<std::string> names;
  names.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    // Each name is a random stem plus a number below 500, such as "Café 17"; names can repeat.
    names.push_back(stems[random() % stems.size()] + " " + std::to_string(random() % 500));
  }
  return names;
}

void BM_SortApplicationNames(benchmark::State& state) {
  const auto names = applicationNames(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    // The copy is made inside the loop so each pass sorts unsorted input; sorting in place would
    // time an already sorted list from the second pass on.
    auto list = names;
    std::sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
      // std::sort needs a strict weak ordering, so only a negative three-way result counts as
      // before.
      return quellmar::localizedStandardCompare(a, b) < 0;
    });
    benchmark::DoNotOptimize(list.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortApplicationNames)->Arg(300)->Arg(3000);

// One keystroke in the picker's search field over a long list.
void BM_SearchApplicationNames(benchmark::State& state) {
  const auto names = applicationNames(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    int hits = 0;
    for (const auto& name : names) {
      // The search ignores case and accents, so stems such as "Éditeur" count as hits too.
      hits += quellmar::localizedStandardContains(name, "edit") ? 1 : 0;
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SearchApplicationNames)->Arg(3000);

}  // namespace
