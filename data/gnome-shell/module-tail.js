// SPDX-License-Identifier: GPL-3.0-or-later
// The end of the generated module entry point (see module-head.js).

export {createQuellmarBridge};

export default class QuellmarShellExtension extends Extension {
    enable() {
        Gettext.bindtextdomain('quellmar', QUELLMAR_LOCALE_DIR);
        const domain = Gettext.domain('quellmar');
        this._quellmar = new QuellmarExtension(
            {Gio, GLib, St, Clutter, Shell, Meta, Main, PanelMenu, PopupMenu},
            text => domain.gettext(text), this.path);
        this._quellmar.enable();
    }

    disable() {
        this._quellmar.disable();
        this._quellmar = null;
    }
}
