// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace quellmar {

// The desktop's "reduce animations" preference: GNOME's (and most GTK desktops')
// org.gnome.desktop.interface enable-animations, when that schema is installed. Without it the
// answer is false, the toolkit default.
bool systemPrefersReducedMotion();

}  // namespace quellmar
