// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>

namespace quellmar {

class KWinBridge;

// How far Quellmar's script inside KWin is from keeping locked apps minimized. Only `enforcing`
// protects anything: the script is connected and has acknowledged a list of locked apps.
enum class KWinEnforcement { noKWin, noScript, awaitingList, enforcing };

KWinEnforcement kwinEnforcement(const KWinBridge& bridge);

// The status line in place of "Protection is on" while the script is not enforcing; none once
// it is.
std::optional<QString> kwinEnforcementProblem(KWinEnforcement enforcement);

}  // namespace quellmar
