// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace quellmar::gnome {

// The UUID of Quellmar's GNOME Shell extension: the name of its folder under the extensions
// folder, the "uuid" of its metadata.json, and the key org.gnome.Shell.Extensions knows it by.
inline constexpr const char* kExtensionUuid = "quellmar@quellmar.io";

}  // namespace quellmar::gnome
