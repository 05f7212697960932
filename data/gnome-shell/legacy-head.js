// SPDX-License-Identifier: GPL-3.0-or-later
// Quellmar's extension for GNOME Shell 43 and 44 (legacy imports), generated at build time from
// bridge.js and shell.js between this head and legacy-tail.js. Edit those, not this.
/* exported init */
'use strict';

const {Gio, GLib, St, Clutter, Shell, Meta} = imports.gi;
const Main = imports.ui.main;
const PanelMenu = imports.ui.panelMenu;
const PopupMenu = imports.ui.popupMenu;
const Gettext = imports.gettext;
const QUELLMAR_LOCALE_DIR = '@QUELLMAR_LOCALE_DIR@';
// The installed Quellmar's program, whose process alone the extension takes lists from.
const QUELLMAR_PROGRAM = '@QUELLMAR_PROGRAM@';

