// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPalette>

namespace quellmar::ui {

class AppearanceMonitor;

// Makes the application palette follow the desktop's light or dark preference. GNOME and KDE
// publish it through the desktop portal's color-scheme, which Qt 6.4 does not read: when the
// portal prefers dark (or light) and the desktop's own palette is the other kind, Quellmar uses a
// palette of the preferred kind derived from the desktop's, keeping its accent. With no portal
// preference the desktop's palette stays as it is.
class ColorSchemePalette final : public QObject {
  Q_OBJECT

 public:
  // `appearance` is read and followed (not owned; it must outlive this object).
  explicit ColorSchemePalette(AppearanceMonitor& appearance, QObject* parent = nullptr);
  // The process's one instance, on the shared appearance monitor.
  static ColorSchemePalette& shared();

  // Takes the desktop's palette as it is now, applies the preference and follows its changes.
  // Once is enough.
  void start();

  // A dark (or light) palette with the text, surfaces and accent of `from` turned around.
  static QPalette darkVariant(const QPalette& from);
  static QPalette lightVariant(const QPalette& from);
  static bool isDark(const QPalette& palette);

 private:
  enum class Applied { desktop, dark, light };
  void update();

  AppearanceMonitor& appearance_;
  QPalette desktop_;
  QPalette variant_;
  Applied applied_ = Applied::desktop;
  bool started_ = false;
  bool applying_ = false;
};

}  // namespace quellmar::ui
