// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace quellmar {

// The variable's value when it is an absolute path; the base directory rules say relative values
// are invalid and must be ignored, so those read as empty.
QString absoluteFromEnvironment(const char* name);

// A per-user base folder: the variable (XDG_CONFIG_HOME, XDG_DATA_HOME) when it is absolute, else
// `belowHome` under $HOME; empty when neither is usable.
QString userBaseFolder(const char* variable, const char* belowHome);

}  // namespace quellmar
