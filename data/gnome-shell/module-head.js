// SPDX-License-Identifier: GPL-3.0-or-later
// Quellmar's extension for GNOME Shell 45 and later (an ES module), generated at build time from
// bridge.js and shell.js between this head and module-tail.js. Edit those, not this.
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import St from 'gi://St';
import Clutter from 'gi://Clutter';
import Shell from 'gi://Shell';
import Meta from 'gi://Meta';
import Gettext from 'gettext';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import * as PanelMenu from 'resource:///org/gnome/shell/ui/panelMenu.js';
import * as PopupMenu from 'resource:///org/gnome/shell/ui/popupMenu.js';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

const QUELLMAR_LOCALE_DIR = '@QUELLMAR_LOCALE_DIR@';
// The installed Quellmar's program, whose process alone the extension takes lists from.
const QUELLMAR_PROGRAM = '@QUELLMAR_PROGRAM@';

