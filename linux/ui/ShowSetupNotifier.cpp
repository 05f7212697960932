// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ShowSetupNotifier.h"

namespace quellmar::ui {

// One notifier per process, created on first use, so posters and listeners share it.
ShowSetupNotifier& ShowSetupNotifier::instance() {
  static ShowSetupNotifier notifier;
  return notifier;
}

}  // namespace quellmar::ui
