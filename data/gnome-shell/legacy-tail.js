// SPDX-License-Identifier: GPL-3.0-or-later
// The end of the generated legacy entry point (see legacy-head.js).

function init(extension) {
    Gettext.bindtextdomain('quellmar', QUELLMAR_LOCALE_DIR);
    const domain = Gettext.domain('quellmar');
    return new QuellmarExtension({Gio, GLib, St, Clutter, Shell, Meta, Main, PanelMenu, PopupMenu},
        text => domain.gettext(text), extension ? extension.path : null);
}
