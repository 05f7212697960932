// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "model/SupportedApplicationRoles.h"

typedef struct _GDesktopAppInfo GDesktopAppInfo;

namespace quellmar {

// The Categories of a desktop entry, as GIO read them.
std::vector<std::string> desktopEntryCategories(GDesktopAppInfo* info);

// The role that keeps the installed application with this desktop-file ID from ever being
// locked, judged by its ID and the categories of the entry GIO finds for it now; none for an
// application that may be protected, or one without an entry.
std::optional<EssentialRole> installedEssentialRole(const std::string& desktopFileId);

// What a protected-app row says about an app that is never locked.
QString essentialRoleNote(EssentialRole role);

}  // namespace quellmar
