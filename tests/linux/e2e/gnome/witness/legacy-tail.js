// SPDX-License-Identifier: GPL-3.0-or-later
// The end of the generated legacy witness (see legacy-head.js).

function init() {
    return new WitnessService();
}
