// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include "gnome/GnomeShellExtensions.h"

namespace quellmar::ui {

class SymbolLabel;

// On GNOME, whether Quellmar's Shell extension is on, with a button that switches it on and a
// plain word when only a new login can load it. Follows the extension's state while shown.
class GnomeExtensionRow : public QWidget {
  Q_OBJECT
 public:
  // Takes `extensions` as its child. `protects`: whether protection depends on the extension
  // (GNOME on Wayland), or it only brings Quellmar's menu to the top bar (GNOME on X11).
  GnomeExtensionRow(gnome::GnomeShellExtensions* extensions, bool protects,
                    QWidget* parent = nullptr);

  // What the row says for a status, and whether it offers "Enable".
  static QString describe(const gnome::ExtensionStatus& status, bool protects);
  static bool offersEnable(const gnome::ExtensionStatus& status);

  QPushButton* enableButton() const { return enable_; }
  QString text() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void render();

  gnome::GnomeShellExtensions* extensions_;
  bool protects_;
  SymbolLabel* status_;
  QPushButton* enable_;
};

}  // namespace quellmar::ui
