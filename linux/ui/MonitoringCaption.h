// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace quellmar::ui {

// What the window monitors' status panels share: the small grey caption under the status, and
// what it says about relocking on minimize while minimizes are seen.
QLabel* makeMonitoringCaption(QWidget* parent);
QString minimizeRelockCaption(bool stricterSession);

}  // namespace quellmar::ui
