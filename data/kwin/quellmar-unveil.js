// SPDX-License-Identifier: GPL-3.0-or-later
// Run inside KWin as Quellmar ends, after its main script (quellmar.js) is unloaded: every window
// that script veiled gets back the opacity it had. A veiled window's opacity is the opacity it
// had times the factor below (the same as quellmar.js's VEIL), so dividing gives it back.
var VEIL = 1 / 1048576;
var plasma6 = typeof workspace.windowList === "function";
(plasma6 ? workspace.windowList() : workspace.clientList()).forEach(function (w) {
  var opacity = Number(w.opacity);
  // A veiled window of a locked app is minimized; KWin may have rounded its veiled value to 0.
  if (opacity <= VEIL && (opacity > 0 || !!w.minimized)) {
    var original = opacity / VEIL;
    // An X11 window's opacity passes through a 32-bit property, which can shave the last bits off
    // a veiled 1; a value rounded to 0 stands for a window's usual opacity, 1.
    w.opacity = original === 0 || Math.abs(1 - original) < 1 / 2048 ? 1 : original;
  }
});
