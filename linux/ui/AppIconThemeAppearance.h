// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <optional>

#include "ui/AppIconTheme.h"

namespace quellmar::ui {

// The desktop's light or dark preference: the portal's org.freedesktop.appearance color-scheme
// (1 prefer dark, 2 prefer light) where a portal answers with a preference, otherwise the
// lightness of the application palette's window colour. Emits `changed` whenever either source
// changes; `current()` is worked out afresh each time.
class AppearanceMonitor final : public QObject {
  Q_OBJECT

 public:
  // Follows the desktop portal on the given session bus.
  explicit AppearanceMonitor(QDBusConnection sessionBus, QObject* parent = nullptr);
  // The monitor on the session bus, created on first use.
  static AppearanceMonitor& shared();

  Appearance current() const;
  // The portal's color-scheme once it has given one: 0, 1 or 2.
  std::optional<uint> portalColorScheme() const { return colorScheme_; }

 Q_SIGNALS:
  void changed();

 private Q_SLOTS:
  void onSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void readPortal(const QString& method);
  void setColorScheme(std::optional<uint> scheme);

  QDBusConnection bus_;
  std::optional<uint> colorScheme_;
};

// The palette's idea of the appearance: a dark window colour means dark.
Appearance appearanceFromPalette();

}  // namespace quellmar::ui
