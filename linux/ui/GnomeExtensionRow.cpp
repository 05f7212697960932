// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/GnomeExtensionRow.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "text/QtTranslation.h"
#include "ui/Style.h"
#include "ui/SymbolLabel.h"

namespace quellmar::ui {

using gnome::ExtensionState;
using gnome::ExtensionStatus;

// Maps each extension state to one sentence. `protects` only changes the disabled case: when true,
// it says GNOME protection waits on the extension; when false, it mentions only the top bar.
QString GnomeExtensionRow::describe(const ExtensionStatus& status, bool protects) {
  switch (status.state) {
    case ExtensionState::unknown:
      return qtx("Checking Quellmar\u2019s GNOME Shell extension\u2026");
    case ExtensionState::enabled:
      return qtx("Quellmar\u2019s GNOME Shell extension is on.");
    case ExtensionState::disabled:
      return protects ? qtx("Quellmar\u2019s GNOME Shell extension is off. Quellmar cannot "
                            "protect apps on GNOME until it is on.")
                      : qtx("Quellmar\u2019s GNOME Shell extension is off. Turn it on to reach "
                            "Quellmar from the top bar.");
    // `enabledForNextLogin` chooses between two messages. One says a new login is all that is
    // left. The other says to enable the extension first and then log in again.
    case ExtensionState::needsNewLogin:
      return status.enabledForNextLogin
                 ? qtx("Quellmar\u2019s GNOME Shell extension is on for your next login. GNOME "
                       "loads a newly installed extension only at login: log out and log in "
                       "again to start it.")
                 : qtx("Quellmar\u2019s GNOME Shell extension was installed after you logged in. "
                       "Enable it, then log out and log in again: GNOME loads a newly installed "
                       "extension only at login.");
    case ExtensionState::notInstalled:
      return qtx(
          "Quellmar\u2019s GNOME Shell extension is not installed. Install Quellmar\u2019s "
          "package again to add it.");
    // An empty GNOME Shell error falls back to a generic retry message. Otherwise Shell's own
    // message fills %1.
    case ExtensionState::error:
      return status.error.isEmpty()
                 ? qtx("Quellmar\u2019s GNOME Shell extension could not start. Log out and log "
                       "in again to retry.")
                 // TRANSLATORS: %1 is GNOME Shell's own error message.
                 : qtx("Quellmar\u2019s GNOME Shell extension could not start: %1")
                       .arg(status.error);
    case ExtensionState::outOfDate:
      return qtx(
          "Quellmar\u2019s GNOME Shell extension does not support this version of "
          "GNOME Shell.");
    // Without a Shell to ask, only the next-login flag is known. If it is unset, the row admits it
    // cannot tell.
    case ExtensionState::noShell:
      return status.enabledForNextLogin
                 ? qtx("GNOME Shell does not answer. Quellmar\u2019s extension is on for your "
                       "next login.")
                 : qtx("GNOME Shell does not answer, so Quellmar cannot tell whether its "
                       "extension is on.");
  }
  // Reached only if `state` holds a value outside the listed enumerators, which yields an empty
  // text.
  return {};
}

// Enable is offered when the extension is disabled. It is also offered for `needsNewLogin` or
// `noShell`, but only while it is not already on for the next login. Every other state hides the
// button.
bool GnomeExtensionRow::offersEnable(const ExtensionStatus& status) {
  switch (status.state) {
    case ExtensionState::disabled:
      return true;
    case ExtensionState::needsNewLogin:
    case ExtensionState::noShell:
      return !status.enabledForNextLogin;
    default:
      return false;
  }
}

GnomeExtensionRow::GnomeExtensionRow(gnome::GnomeShellExtensions* extensions, bool protects,
                                     QWidget* parent)
    : QWidget(parent), extensions_(extensions), protects_(protects) {
  // Reparenting gives the row ownership, so Qt deletes the extensions object with the row, and the
  // `changed` connection below cannot outlive it.
  extensions_->setParent(this);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  // Starts as a warning symbol with no text; the `render()` call at the end of the constructor
  // fills both.
  status_ =
      new SymbolLabel(QStringLiteral("exclamationmark.triangle"), QString(), TextRole::body, this);
  row->addWidget(status_, 1);
  enable_ = new QPushButton(qtx("Enable Extension"), this);
  enable_->setAccessibleName(qtx("Enable Extension"));
  // Keeps the button from becoming a dialog's default when focused, so Enter elsewhere does not
  // trigger an enable.
  enable_->setAutoDefault(false);
  row->addWidget(enable_, 0, Qt::AlignTop);
  // Disabling on click blocks repeated requests until the next `render()`, which sets the button
  // enabled again after `changed` fires.
  connect(enable_, &QPushButton::clicked, this, [this] {
    enable_->setEnabled(false);
    extensions_->enable();
  });
  connect(extensions_, &gnome::GnomeShellExtensions::changed, this, &GnomeExtensionRow::render);
  // Re-renders on palette changes because the non-enabled text colour is read from the palette
  // inside `render()`.
  followPalette(this, [this] { render(); });
  render();
}

QString GnomeExtensionRow::text() const {
  return status_->text();
}

// Each showing asks for a fresh status; the `changed` signal then redraws the row.
void GnomeExtensionRow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The owner may have switched it in GNOME's own Extensions app meanwhile.
  extensions_->refresh();
}

void GnomeExtensionRow::render() {
  const ExtensionStatus& status = extensions_->status();
  status_->setText(describe(status, protects_));
  // Only `enabled` gets the check mark. Every other state, including `unknown` while checking,
  // keeps the warning triangle.
  const bool on = status.state == ExtensionState::enabled;
  status_->setSymbol(on ? QStringLiteral("checkmark.circle")
                        : QStringLiteral("exclamationmark.triangle"));
  if (on) {
    status_->useSecondaryColour();
  } else {
    // Sets the window text colour explicitly so the row leaves the secondary colour it was given
    // while the extension was on.
    status_->setColour(palette().color(QPalette::WindowText));
  }
  enable_->setVisible(offersEnable(status));
  // Re-enables the button on every render, undoing the click's disabling whether or not the state
  // changed.
  enable_->setEnabled(true);
}

}  // namespace quellmar::ui
