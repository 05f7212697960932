// SPDX-License-Identifier: GPL-3.0-or-later
// The end of the generated module witness (see module-head.js).

export default class WitnessExtension extends Extension {
    enable() {
        this._witness = new WitnessService();
        this._witness.enable();
    }

    disable() {
        this._witness.disable();
        this._witness = null;
    }
}
