// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <QStringList>

namespace quellmar::ui {

// Icons for the symbol names the interface uses ("lock.fill", "gearshape", …). A symbol with a
// faithful name in the freedesktop icon naming scheme comes from the desktop's icon theme when
// the theme has it; every symbol also has a drawing of our own bundled as a resource, so that it
// shows on a bare system too. Bundled drawings are monochrome ink tinted with `tint`; an invalid
// tint means the palette's text colour at paint time.
QIcon symbolIcon(const QString& symbol, const QColor& tint = {});

// Only the bundled drawing, never the theme's icon (for places that must match the tint).
QIcon bundledSymbolIcon(const QString& symbol, const QColor& tint = {});

// The bundled drawing tinted with the palette's text colour at paint time, carrying `iconName`
// as its name when the icon theme has an icon of that name: a panel that loads tray icons by name
// (StatusNotifierItem hosts) then draws the installed symbolic icon in its own text colour, and
// every other host gets these pixels.
QIcon panelSymbolIcon(const QString& symbol, const QString& iconName);

// The freedesktop icon name tried first for a symbol, or an empty string when there is none.
QString freedesktopIconName(const QString& symbol);

// Every symbol that has a bundled drawing.
QStringList bundledSymbols();

}  // namespace quellmar::ui
