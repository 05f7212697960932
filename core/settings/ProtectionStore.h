// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>

#include "settings/ProtectionStoring.h"

namespace quellmar {

// Keeps protection.json: owner-only folder (0700) and file (0600), atomic replacement.
class ProtectionStore final : public ProtectionStoring {
 public:
  // $XDG_CONFIG_HOME/Quellmar/protection.json, or ~/.config/Quellmar/protection.json.
  static std::filesystem::path defaultFilePath();

  ProtectionStore();  // uses defaultFilePath()
  explicit ProtectionStore(std::filesystem::path filePath);

  const std::filesystem::path& filePath() const { return filePath_; }

  // A missing file gives the default configuration and creates nothing.
  Expected<ProtectionConfiguration, StoreError> load() const;
  Expected<void, StoreError> save(const ProtectionConfiguration& configuration) override;

 private:
  std::filesystem::path filePath_;
};

}  // namespace quellmar
