// SPDX-License-Identifier: GPL-3.0-or-later
// The end-to-end witness for GNOME Shell 43 and 44 (legacy imports), generated at build time
// from witness.js between this head and legacy-tail.js.
/* exported init */
'use strict';

const {Clutter, Gio, GLib, Meta, Shell} = imports.gi;
const Main = imports.ui.main;
const AltTab = imports.ui.altTab;

