// SPDX-License-Identifier: GPL-3.0-or-later
// Quellmar's side inside KWin: reports windows to Quellmar and enforces the list of locked apps
// Quellmar pushes, in the same handler that sees a locked app's window activated, mapped or
// restored, before KWin paints it. It never unlocks anything. The protocol is written down in
// Quellmar's linux/kwin/KWinBridgeProtocol.h. Runs on Plasma 5.27 and Plasma 6 names alike.

var PROTOCOL = 1;
var SERVICE = "io.quellmar.Quellmar";
var PATH = "/io/quellmar/Quellmar/KWinBridge";
var IFACE = "io.quellmar.KWinBridge1";

var session = Math.random().toString(36).slice(2) + Date.now().toString(36);
var seq = 0;
var lastSerial = 0;
// Until Quellmar's first list arrives nothing is judged unlocked; the windows seen meanwhile are
// judged the moment it comes.
var state = null;
var shieldUp = false;
// Other apps' windows that were kept above when the shield came up, or asked to be while it was
// up: the shield took their place above everything, and gives it back when it goes.
var lowered = {};
// Minimizes the script made itself, so their reports can say so.
var ownMinimizes = {};

// ---- Plasma 5.27 and Plasma 6 names ----
var plasma6 = typeof workspace.windowList === "function";
var signals = {
  activated: plasma6 ? workspace.windowActivated : workspace.clientActivated,
  added: plasma6 ? workspace.windowAdded : workspace.clientAdded,
  removed: plasma6 ? workspace.windowRemoved : workspace.clientRemoved
};
function windows() {
  return plasma6 ? workspace.windowList() : workspace.clientList();
}
function activeWindow() {
  return plasma6 ? workspace.activeWindow : workspace.activeClient;
}
function setActiveWindow(w) {
  if (plasma6) {
    workspace.activeWindow = w;
  } else {
    workspace.activeClient = w;
  }
}

// ---- describing windows ----
function windowId(w) {
  return String(w.internalId);
}
function desktopId(w) {
  var name = w.desktopFileName ? String(w.desktopFileName) : "";
  if (name === "") {
    return "";
  }
  return /\.desktop$/.test(name) ? name : name + ".desktop";
}
function describe(w) {
  var active = activeWindow();
  return {
    id: windowId(w),
    desktopFile: desktopId(w),
    pid: Number(w.pid) > 0 ? Number(w.pid) : 0,
    normal: !!w.normalWindow && !w.skipTaskbar,
    minimized: !!w.minimized,
    active: !!active && windowId(active) === windowId(w),
    // An X11 window (through Xwayland) has no desktop-file name from KWin; Quellmar identifies
    // it by its X11 window, WM_CLASS and process, as on an X11 desktop.
    x11Window: x11WindowOf(w),
    resourceClass: w.resourceClass ? String(w.resourceClass) : "",
    resourceName: w.resourceName ? String(w.resourceName) : ""
  };
}

// ---- talking to Quellmar ----
function report(kind, fields) {
  var message = {v: PROTOCOL, session: session, seq: seq, kind: kind, t: Date.now()};
  seq += 1;
  for (var key in fields) {
    message[key] = fields[key];
  }
  callDBus(SERVICE, PATH, IFACE, "Report", JSON.stringify(message));
}

function poll() {
  var cursor = {v: PROTOCOL, session: session, acked: lastSerial};
  callDBus(SERVICE, PATH, IFACE, "Next", JSON.stringify(cursor), function (reply) {
    receive(reply);
    poll();
  });
}

// ---- which app a window belongs to ----
// KWin names a Wayland window by its app ID; an X11 window through Xwayland usually has no such
// name, so Quellmar's list says which WM_CLASS names stand for which protected app ("classes"),
// and, for windows it has identified itself, which app and process each one is ("windows": a
// window without _NET_WM_PID has pid 0 here, and Quellmar asks the X server for its process).
// KWin 6 gives a scripting window no X11 window id: Quellmar then lists Xwayland's client
// windows ("x11Windows") and the script finds each with workspace.getClient().
// Window id -> X11 window, learned that way.
var x11Ids = {};
function x11WindowOf(w) {
  var id = Number(w.windowId);
  if (isFinite(id) && id > 0) {
    return id;
  }
  return x11Ids.hasOwnProperty(windowId(w)) ? x11Ids[windowId(w)] : 0;
}
// Whether a window is to be judged by WM_CLASS as well: an X11 one, and on KWin 6, until
// Quellmar's list says which windows are X11 ones, any window KWin names no app for (an X11
// window as a rule; a Wayland window has its app ID there).
function judgedByClass(w) {
  return x11WindowOf(w) > 0 || (w.windowId === undefined && desktopId(w) === "");
}
// The windows of Quellmar's list of X11 windows that this script had not known as such. Only
// where KWin names no window's X11 window: Plasma 5.27 needs none of this, and its getClient()
// leaves the window it answers to the script engine's garbage collector, which deletes it
// under KWin (KWin 6 keeps it).
function learnX11Windows(list) {
  var learned = [];
  if (!Array.isArray(list) || typeof workspace.getClient !== "function" ||
      windows().some(function (w) { return w.windowId !== undefined; })) {
    return learned;
  }
  list.forEach(function (value) {
    var id = Number(value);
    var w = isFinite(id) && id > 0 ? workspace.getClient(id) : null;
    if (w && x11WindowOf(w) !== id) {
      x11Ids[windowId(w)] = id;
      learned.push(w);
    }
  });
  return learned;
}
function identityOf(w) {
  var known = state.windows[windowId(w)];
  if (known) {
    return known;
  }
  var pid = Number(w.pid) > 0 ? Number(w.pid) : 0;
  var id = desktopId(w);
  if (id !== "" && state.protected.hasOwnProperty(id)) {
    return {entry: id, pid: pid};
  }
  if (judgedByClass(w)) {
    var names = [w.resourceClass, w.resourceName];
    for (var i = 0; i < names.length; ++i) {
      var name = names[i] ? String(names[i]).toLowerCase() : "";
      if (name !== "" && state.classes.hasOwnProperty(name)) {
        return {entry: state.classes[name], pid: pid};
      }
    }
  }
  return id === "" ? null : {entry: id, pid: pid};
}

// ---- what is locked ----
function isQuellmarWindow(w) {
  return state !== null && Number(w.pid) === state.quellmarPid;
}
function isAgentWindow(w) {
  return state !== null && state.agentPids.indexOf(Number(w.pid)) >= 0;
}
function isProtected(w) {
  return state !== null && state.protected.hasOwnProperty(desktopId(w));
}
function isLocked(w) {
  if (state === null || isQuellmarWindow(w) || isAgentWindow(w)) {
    return false;
  }
  var identity = identityOf(w);
  if (identity === null || !state.protected.hasOwnProperty(identity.entry)) {
    return false;
  }
  // Unlocking is per process: a window whose process is unknown is never among the unlocked.
  if (identity.pid <= 0) {
    return true;
  }
  return !state.unlocked.hasOwnProperty(identity.entry + "|" + identity.pid);
}

function minimize(w) {
  if (!w.minimized) {
    ownMinimizes[windowId(w)] = true;
    w.minimized = true;
  }
}

// Veils and minimizes a locked app's window now; answers whether it minimized it. The veil comes
// first: a minimize animation draws the window as it goes. In the "veil" role (Plasma on X11,
// where Quellmar's X11 backend hides the window itself) the veil is all the script does.
function enforce(w) {
  if (!w || !isLocked(w)) {
    return false;
  }
  veil(w);
  if (state.veilOnly) {
    return false;
  }
  minimize(w);
  return true;
}

// ---- the veil ----
// KWin's own views draw every window, minimized ones too, from its last frame: Overview, Present
// Windows (also the task manager's "windows of this app"), Desktop Grid, the Alt+Tab switcher's
// thumbnails and the window it highlights behind itself. Each draws the window through the
// window's opacity (Plasma 5.27 and 6 alike), so a locked app's window is drawn at a vanishing
// opacity for as long as it is locked: those views show its place, icon and caption, never its
// content. The veil is lifted only by Quellmar's word (a state in which the app is not locked).
// The opacity it had is kept twice: here, exactly, and in the veiled value itself, the opacity
// times a power of two (dividing gives it back bit for bit), for a copy of this script loaded
// later (Quellmar started again) and for quellmar-unveil.js, which Quellmar runs as it ends.
// quellmar-unveil.js holds the same factor. KWin rounds a window's opacity to whole percent
// whenever the window is activated or deactivated, which turns a veiled value into 0: still
// veiled, and put back to the veiled value in the same handler.
var VEIL = 1 / 1048576;
// Window id -> the opacity it had before the veil.
var veils = {};

function isVeilOpacity(opacity) {
  return opacity <= VEIL;
}

// The opacity a veiled value stands for. An X11 window's opacity passes through a 32-bit
// property, which can shave the last bits off a veiled 1; a veiled value KWin rounded to 0 stands
// for a window's usual opacity, 1.
function unveiledOpacity(opacity) {
  var original = opacity / VEIL;
  return original === 0 || Math.abs(1 - original) < 1 / 2048 ? 1 : original;
}

function veil(w) {
  var id = windowId(w);
  var opacity = Number(w.opacity);
  if (!veils.hasOwnProperty(id)) {
    // Veiled already by an earlier copy of this script: that veil is kept, with what it stood for.
    veils[id] = isVeilOpacity(opacity) ? unveiledOpacity(opacity) : opacity;
  }
  if (opacity !== veils[id] * VEIL) {
    w.opacity = veils[id] * VEIL;
  }
}

function unveil(w) {
  var id = windowId(w);
  if (veils.hasOwnProperty(id)) {
    var original = veils[id];
    delete veils[id];
    w.opacity = original;
    return;
  }
  var opacity = Number(w.opacity);
  // Veiled by an earlier copy of this script, for an app that is not locked any more; at 0, only
  // a minimized window of a protected app counts as veiled.
  if (isVeilOpacity(opacity) && (opacity > 0 || (isProtected(w) && !!w.minimized))) {
    w.opacity = unveiledOpacity(opacity);
  }
}

// A veiled window's opacity changed: asked for another one (a window rule, the app itself), that
// is the one to give back later; rounded by KWin, the veiled value is put back. The veil stays,
// in the same handler.
function onOpacityChanged(w) {
  var id = windowId(w);
  if (!veils.hasOwnProperty(id)) {
    return;
  }
  var opacity = Number(w.opacity);
  if (!isVeilOpacity(opacity)) {
    veils[id] = opacity;
  }
  if (opacity !== veils[id] * VEIL) {
    w.opacity = veils[id] * VEIL;
  }
}

// ---- the shield ----
function isShieldWindow(w) {
  return shieldUp && isQuellmarWindow(w) && !!w.fullScreen;
}
function keepShieldAbove(w) {
  if (isShieldWindow(w)) {
    w.keepAbove = true;
  } else if (shieldUp && isAgentWindow(w)) {
    // The authentication dialog goes above the shield and takes the keyboard.
    w.keepAbove = true;
    var active = activeWindow();
    if (!w.minimized && (!active || windowId(active) !== windowId(w))) {
      setActiveWindow(w);
    }
  } else if (shieldUp && !isQuellmarWindow(w) && w.keepAbove) {
    // Only the shield and the dialog stay above other windows; a locked app's window is
    // minimized as well.
    enforce(w);
    lowered[windowId(w)] = w;
    w.keepAbove = false;
  }
}
function restoreLowered() {
  var ids = Object.keys(lowered);
  var present = {};
  windows().forEach(function (w) {
    present[windowId(w)] = true;
  });
  ids.forEach(function (id) {
    if (present[id]) {
      lowered[id].keepAbove = true;
    }
  });
  lowered = {};
}

// ---- KWin's events ----
function onActivated(w) {
  if (!w) {
    return;
  }
  var enforced = enforce(w);
  keepShieldAbove(w);
  report("activated", {window: describe(w), enforced: enforced});
  if (!enforced) {
    activationArrived(w);
  }
}

function onMinimizedChanged(w) {
  if (w.minimized) {
    var byScript = ownMinimizes[windowId(w)] === true;
    delete ownMinimizes[windowId(w)];
    report("minimized", {window: describe(w), byScript: byScript});
    return;
  }
  var enforced = enforce(w);
  report("unminimized", {window: describe(w), enforced: enforced});
}

function watch(w) {
  w.minimizedChanged.connect(function () {
    onMinimizedChanged(w);
  });
  if (w.opacityChanged) {
    w.opacityChanged.connect(function () {
      onOpacityChanged(w);
    });
  }
  if (w.fullScreenChanged) {
    w.fullScreenChanged.connect(function () {
      keepShieldAbove(w);
    });
  }
  if (w.keepAboveChanged) {
    w.keepAboveChanged.connect(function () {
      keepShieldAbove(w);
    });
  }
}

function onAdded(w) {
  watch(w);
  var enforced = enforce(w);
  keepShieldAbove(w);
  report("added", {window: describe(w), enforced: enforced});
}

function onRemoved(w) {
  delete ownMinimizes[windowId(w)];
  delete veils[windowId(w)];
  delete lowered[windowId(w)];
  report("removed", {window: describe(w)});
  delete x11Ids[windowId(w)];
}

// ---- Quellmar's commands ----
function processWindows(pid) {
  return windows().filter(function (w) {
    var known = state !== null ? state.windows[windowId(w)] : undefined;
    return (known ? known.pid : Number(w.pid)) === pid;
  });
}

function applyState(command) {
  if (typeof command.generation !== "number" || typeof command.quellmarPid !== "number" ||
      !Array.isArray(command.protected) || !Array.isArray(command.unlocked) ||
      !Array.isArray(command.agentPids)) {
    return;
  }
  var next = {protected: {}, unlocked: {}, classes: {}, windows: {},
              quellmarPid: command.quellmarPid, agentPids: command.agentPids.map(Number),
              veilOnly: command.role === "veil"};
  command.protected.forEach(function (id) {
    next.protected[String(id)] = true;
  });
  command.unlocked.forEach(function (pair) {
    next.unlocked[String(pair[0]) + "|" + Number(pair[1])] = true;
  });
  // Both optional: a list without them judges X11 windows by their desktop-file name alone.
  (Array.isArray(command.classes) ? command.classes : []).forEach(function (pair) {
    next.classes[String(pair[0]).toLowerCase()] = String(pair[1]);
  });
  (Array.isArray(command.windows) ? command.windows : []).forEach(function (known) {
    next.windows[String(known[0])] = {entry: String(known[1]), pid: Number(known[2]) || 0};
  });
  state = next;
  var learned = learnX11Windows(command.x11Windows);
  windows().forEach(function (w) {
    if (isLocked(w)) {
      enforce(w);
    } else {
      unveil(w);
    }
  });
  report("ack", {serial: command.serial, generation: command.generation});
  // Quellmar learns them again, now with their X11 window, as at the script's start.
  learned.forEach(function (w) {
    report("added", {window: describe(w), enforced: false});
  });
}

function applyMinimize(command) {
  var list = processWindows(Number(command.pid));
  list.forEach(function (w) {
    if (isLocked(w)) {
      veil(w);
    }
    minimize(w);
  });
  var ok = list.every(function (w) {
    return !!w.minimized;
  });
  report("done", {serial: command.serial, ok: ok, count: list.length});
}

function applyActivate(command) {
  var list = processWindows(Number(command.pid));
  var target = list.length > 0 ? list[list.length - 1] : null;
  if (target === null || isLocked(target)) {
    report("done", {serial: command.serial, ok: false, count: list.length});
    return;
  }
  unveil(target);
  target.minimized = false;
  setActiveWindow(target);
  awaitActivation(command.serial, target, list.length);
}

// ---- activations KWin completes later ----
// An X11 window becomes active only once the X server has given it the focus, a moment after
// KWin was asked: the answer to "activate" waits for that, for a while (a loaded machine's KWin
// can take most of a second; Quellmar waits longer still for the answer).
var ACTIVATION_WAIT_MS = 1000;
var pendingActivations = [];
function isActiveWindow(w) {
  var active = activeWindow();
  return !!active && windowId(active) === windowId(w);
}
function settleActivation(pending, ok) {
  var index = pendingActivations.indexOf(pending);
  if (index < 0) {
    return;
  }
  pendingActivations.splice(index, 1);
  if (pending.timer) {
    pending.timer.stop();
  }
  report("done", {serial: pending.serial, ok: ok, count: pending.count});
}
function awaitActivation(serial, target, count) {
  var pending = {serial: serial, id: windowId(target), count: count, timer: null};
  pendingActivations.push(pending);
  if (isActiveWindow(target) || typeof QTimer === "undefined") {
    settleActivation(pending, isActiveWindow(target));
    return;
  }
  pending.timer = new QTimer();
  pending.timer.singleShot = true;
  pending.timer.interval = ACTIVATION_WAIT_MS;
  pending.timer.timeout.connect(function () {
    settleActivation(pending, isActiveWindow(target));
  });
  pending.timer.start();
}
// After the "activated" report, so that Quellmar knows the window is active when it reads "done".
function activationArrived(w) {
  pendingActivations.slice().forEach(function (pending) {
    if (pending.id === windowId(w)) {
      settleActivation(pending, true);
    }
  });
}

function applyShield(command) {
  var up = command.up === true;
  if (!up && shieldUp) {
    shieldUp = false;
    restoreLowered();
    return;
  }
  shieldUp = up;
  windows().forEach(keepShieldAbove);
}

function receive(reply) {
  var message;
  try {
    message = JSON.parse(String(reply));
  } catch (e) {
    return;
  }
  if (!message || message.v !== PROTOCOL || !Array.isArray(message.commands)) {
    return;
  }
  message.commands.forEach(function (command) {
    if (typeof command.serial !== "number" || command.serial <= lastSerial) {
      return;
    }
    lastSerial = command.serial;
    if (command.kind === "state") {
      applyState(command);
    } else if (command.kind === "minimize") {
      applyMinimize(command);
    } else if (command.kind === "activate") {
      applyActivate(command);
    } else if (command.kind === "shield") {
      applyShield(command);
    } else if (command.kind === "echo") {
      report("echo", {serial: command.serial});
    }
  });
}

// ---- start ----
signals.activated.connect(onActivated);
signals.added.connect(onAdded);
signals.removed.connect(onRemoved);
windows().forEach(watch);
report("hello", {});
// What was there before the script: Quellmar learns the windows (and the active one) as added.
windows().forEach(function (w) {
  report("added", {window: describe(w), enforced: false});
});
poll();
