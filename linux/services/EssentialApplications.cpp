// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/EssentialApplications.h"

#include <gio/gdesktopappinfo.h>

#include <memory>

#include "text/QtTranslation.h"

namespace quellmar {

// Splits the semicolon-separated Categories string GIO returns. A null info or an entry without
// Categories gives an empty list, and empty pieces are dropped, so "Utility;;TextEditor;" gives
// {"Utility", "TextEditor"}.
std::vector<std::string> desktopEntryCategories(GDesktopAppInfo* info) {
  std::vector<std::string> categories;
  const char* list = info ? g_desktop_app_info_get_categories(info) : nullptr;
  if (!list) {
    return categories;
  }
  std::string current;
  for (const char* c = list; *c; ++c) {
    if (*c == ';') {
      if (!current.empty()) {
        categories.push_back(std::move(current));
      }
      current.clear();
    } else {
      current += *c;
    }
  }
  // Keeps a last category that has no trailing semicolon.
  if (!current.empty()) {
    categories.push_back(std::move(current));
  }
  return categories;
}

std::optional<EssentialRole> installedEssentialRole(const std::string& desktopFileId) {
  // The ID alone is tried first, so no entry is loaded when it already names an essential role.
  if (auto byIdentifier = essentialRoleOf(desktopFileId, {})) {
    return byIdentifier;
  }
  // GIO looks the ID up among the installed entries and gives null when none is found. The pointer
  // releases the entry on every return.
  std::unique_ptr<GDesktopAppInfo, decltype(&g_object_unref)> info(
      g_desktop_app_info_new(desktopFileId.c_str()), &g_object_unref);
  if (!info) {
    return std::nullopt;
  }
  return essentialRoleOf(desktopFileId, desktopEntryCategories(info.get()));
}

QString essentialRoleNote(EssentialRole role) {
  switch (role) {
    case EssentialRole::quellmar:
      return qtx("Never locked: Quellmar does not lock itself.");
    case EssentialRole::authenticationAgent:
      return qtx("Never locked: this app shows the system authentication prompt.");
    case EssentialRole::desktopShell:
      return qtx("Never locked: this app is part of your desktop.");
    // These four roles fall through to the shared recovery-tool note after the switch.
    case EssentialRole::terminal:
    case EssentialRole::fileManager:
    case EssentialRole::systemMonitor:
    case EssentialRole::systemSettings:
      break;
  }
  return qtx("Never locked: this is an essential recovery tool.");
}

}  // namespace quellmar
