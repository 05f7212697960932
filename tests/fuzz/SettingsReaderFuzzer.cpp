// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer entry for the settings reader. Built with -DQUELLMAR_FUZZ=ON and clang; see
// tests/fuzz/CMakeLists.txt. New crashes belong in tests/core/settings/corpus, which every test
// run replays.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "settings/SettingsReaderProperty.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto violation = quellmar::settingsReaderViolation(bytes)) {
    std::fprintf(stderr, "settings reader property violated: %s\n", violation->c_str());
    std::abort();
  }
  return 0;
}
