// SPDX-License-Identifier: GPL-3.0-or-later
// Quellmar's KWin script against fake `workspace` objects with Plasma 5.27's and Plasma 6's
// names: what it reports, what it minimizes and when, and what it refuses.
//
//   node --test quellmar_script_test.js SCRIPT
"use strict";

const test = require("node:test");
const assert = require("node:assert");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const SCRIPT = process.env.QUELLMAR_KWIN_SCRIPT ||
    path.join(__dirname, "..", "..", "..", "data", "kwin", "quellmar.js");
const source = fs.readFileSync(SCRIPT, "utf8");
const unveilSource = fs.readFileSync(path.join(path.dirname(SCRIPT), "quellmar-unveil.js"), "utf8");

class FakeSignal {
  constructor() { this.slots = []; }
  connect(slot) { this.slots.push(slot); }
  emit(...args) { this.slots.forEach((slot) => slot(...args)); }
}

let nextId = 1;
// A window as KWin hands it to scripts: setting `minimized` or making it active notifies at once,
// as KWin does, so anything the script does in a handler happens before the next event.
class FakeWindow {
  constructor(desktopFileName, pid, extra = {}) {
    this.internalId = "{" + nextId++ + "}";
    this.desktopFileName = desktopFileName;
    this.pid = pid;
    this.normalWindow = true;
    this.skipTaskbar = false;
    this.fullScreen = false;
    this.minimizedChanged = new FakeSignal();
    this.fullScreenChanged = new FakeSignal();
    this.keepAboveChanged = new FakeSignal();
    this.opacityChanged = new FakeSignal();
    this._minimized = false;
    this._keepAbove = false;
    this._opacity = 1;
    Object.assign(this, extra);
  }
  get opacity() { return this._opacity; }
  set opacity(value) {
    // KWin keeps an opacity between 0 and 1.
    const opacity = Math.min(1, Math.max(0, Number(value)));
    if (this._opacity !== opacity) {
      this._opacity = opacity;
      this.opacityChanged.emit();
    }
  }
  get keepAbove() { return this._keepAbove; }
  set keepAbove(value) {
    if (this._keepAbove !== value) {
      this._keepAbove = value;
      this.keepAboveChanged.emit();
    }
  }
  get minimized() { return this._minimized; }
  set minimized(value) {
    if (this._minimized !== value) {
      this._minimized = value;
      this.minimizedChanged.emit();
    }
  }
}

// Plasma 6 names (windowActivated, activeWindow, windowList) or 5.27's (clientActivated,
// activeClient, clientList).
function makeWorkspace(plasma6) {
  const list = [];
  const activated = new FakeSignal();
  const ws = {_list: list, _active: null};
  // KWin rounds the opacity of the window that loses and the one that gains the focus to whole
  // percent (its opacity rules), before it announces the change.
  const roundOpacity = (w) => {
    if (w) {
      w.opacity = Math.round(w.opacity * 100) / 100;
    }
  };
  const makeActive = (w) => {
    if (ws._active !== w) {
      roundOpacity(ws._active);
      roundOpacity(w);
      ws._active = w;
      activated.emit(w);
    }
  };
  // With `_focusLater`, as for an X11 window, a script's request takes effect only when the test
  // calls activate().
  const setActive = (w) => {
    if (!ws._focusLater) {
      makeActive(w);
    }
  };
  if (plasma6) {
    Object.assign(ws, {windowActivated: activated, windowAdded: new FakeSignal(),
                       windowRemoved: new FakeSignal(), windowList: () => list.slice()});
    Object.defineProperty(ws, "activeWindow", {get: () => ws._active, set: setActive});
  } else {
    Object.assign(ws, {clientActivated: activated, clientAdded: new FakeSignal(),
                       clientRemoved: new FakeSignal(), clientList: () => list.slice()});
    Object.defineProperty(ws, "activeClient", {get: () => ws._active, set: setActive});
  }
  ws.added = plasma6 ? ws.windowAdded : ws.clientAdded;
  ws.removed = plasma6 ? ws.windowRemoved : ws.clientRemoved;
  ws.map = (w) => {
    list.push(w);
    ws.added.emit(w);
    return w;
  };
  ws.activate = makeActive;
  // An X11 window by its X11 window id; KWin 6 keeps that id from scripts otherwise (the fake's
  // `_x11`), 5.27 shows it as `windowId`.
  ws.getClient = (id) => list.find((w) => (plasma6 ? w._x11 : w.windowId) === id) || null;
  return ws;
}

// KWin's QTimer for scripts; the test fires it by hand.
class FakeTimer {
  constructor() {
    this.timeout = new FakeSignal();
    this.running = false;
    FakeTimer.all.push(this);
  }
  start() { this.running = true; }
  stop() { this.running = false; }
  fire() {
    if (this.running) {
      this.running = !this.singleShot;
      this.timeout.emit();
    }
  }
}
FakeTimer.all = [];

// The script in a fresh context, with a bus that records reports and holds the long poll.
function start(plasma6, before = []) {
  const workspace = makeWorkspace(plasma6);
  before.forEach((w) => workspace._list.push(w));
  const bus = {reports: [], polls: []};
  const callDBus = (service, objectPath, iface, method, arg, callback) => {
    assert.strictEqual(service, "io.quellmar.Quellmar");
    assert.strictEqual(objectPath, "/io/quellmar/Quellmar/KWinBridge");
    assert.strictEqual(iface, "io.quellmar.KWinBridge1");
    if (method === "Report") {
      bus.reports.push(JSON.parse(arg));
    } else if (method === "Next") {
      bus.polls.push({cursor: JSON.parse(arg), answer: callback});
    } else {
      assert.fail("unknown method " + method);
    }
  };
  vm.runInNewContext(source, {workspace, callDBus, print: () => {}, QTimer: FakeTimer});
  let serial = 0;
  const send = (...commands) => {
    const poll = bus.polls.shift();
    assert.ok(poll, "the script is polling");
    poll.answer(JSON.stringify({v: 1, commands: commands.map((c) => ({serial: ++serial, ...c}))}));
  };
  const sendRaw = (text) => bus.polls.shift().answer(text);
  const reports = (kind) => bus.reports.filter((r) => r.kind === kind);
  const last = (kind) => reports(kind).at(-1);
  return {workspace, bus, send, sendRaw, reports, last};
}

const QUELLMAR_PID = 500;
const AGENT_PID = 600;
function lockState(protectedIds, unlocked = [], generation = 1) {
  return {kind: "state", generation, quellmarPid: QUELLMAR_PID, protected: protectedIds,
          unlocked, agentPids: [AGENT_PID]};
}

for (const [name, plasma6] of [["Plasma 5.27", false], ["Plasma 6", true]]) {
  test(name + ": says hello first, then polls, and every report is in sequence", () => {
    const s = start(plasma6);
    assert.strictEqual(s.bus.reports[0].kind, "hello");
    assert.strictEqual(s.bus.reports[0].seq, 0);
    assert.strictEqual(s.bus.reports[0].v, 1);
    assert.strictEqual(s.bus.polls.length, 1);
    assert.strictEqual(s.bus.polls[0].cursor.session, s.bus.reports[0].session);
    s.workspace.map(new FakeWindow("org.example.Notes", 10));
    s.bus.reports.forEach((r, i) => assert.strictEqual(r.seq, i));
  });

  test(name + ": a locked app's window is minimized inside the handler that sees it", () => {
    const s = start(plasma6);
    s.send(lockState(["org.example.Notes.desktop"]));
    assert.deepStrictEqual(s.last("ack"), {...s.last("ack"), serial: 1, generation: 1});
    const cases = [
      {what: "mapped", act: (w) => s.workspace.map(w), report: "added", watched: true},
      // Activated without KWin having announced it first: judged all the same.
      {what: "activated", act: (w) => { s.workspace._list.push(w); s.workspace.activate(w); },
       report: "activated", watched: false},
    ];
    for (const c of cases) {
      const w = new FakeWindow("org.example.Notes", 10 + cases.indexOf(c));
      let minimizedBeforeReport = null;
      const reportsBefore = s.bus.reports.length;
      w.minimizedChanged.connect(() => {
        // The report of the event itself comes after the minimize.
        minimizedBeforeReport = s.bus.reports.length === reportsBefore;
      });
      c.act(w);
      assert.ok(w.minimized, c.what);
      assert.ok(minimizedBeforeReport, c.what + ": minimized before anything was reported");
      const event = s.last(c.report);
      assert.strictEqual(event.enforced, true, c.what);
      assert.strictEqual(event.window.desktopFile, "org.example.Notes.desktop");
      if (c.watched) {
        assert.ok(s.reports("minimized").some((r) => r.window.id === w.internalId && r.byScript));
      }
    }
    // Another app, and Quellmar's own windows, are left alone.
    const other = s.workspace.map(new FakeWindow("org.example.Paint", 30));
    s.workspace.activate(other);
    const own = s.workspace.map(new FakeWindow("io.quellmar.Quellmar", QUELLMAR_PID));
    assert.ok(!other.minimized && !own.minimized);
    assert.strictEqual(s.last("activated").enforced, false);
  });

  test(name + ": an un-minimize by another client is caught; a user's minimize is told apart",
       () => {
    const s = start(plasma6);
    const w = s.workspace.map(new FakeWindow("org.example.Notes.desktop", 10));
    s.send(lockState(["org.example.Notes.desktop"], [["org.example.Notes.desktop", 10]]));
    assert.ok(!w.minimized, "an unlocked instance stays");
    w.minimized = true;
    assert.strictEqual(s.last("minimized").byScript, false);
    s.send(lockState(["org.example.Notes.desktop"], [], 2));
    w.minimized = false;
    assert.ok(w.minimized, "restored by someone else while locked: minimized again");
    assert.strictEqual(s.last("unminimized").enforced, true);
  });

  test(name + ": windows seen before the first list are judged the moment it arrives", () => {
    const w = new FakeWindow("org.example.Notes", 10);
    const s = start(plasma6, [w]);
    s.workspace.activate(w);
    assert.ok(!w.minimized, "nothing to judge by yet");
    s.send(lockState(["org.example.Notes.desktop"]));
    assert.ok(w.minimized);
    assert.strictEqual(s.last("ack").generation, 1);
  });

  test(name + ": an X11 window is judged by WM_CLASS or by what Quellmar says it is, and " +
       "locked while its process is unknown", () => {
    const s = start(plasma6);
    const XLOGO = "org.example.XLogo.desktop";
    const x11 = (pid, extra = {}) => new FakeWindow("", pid, {[plasma6 ? "_x11" : "windowId"]:
                                                                 0x400001,
                                                               resourceClass: "xlogo",
                                                               resourceName: "xlogo", ...extra});
    // Mapped before Quellmar knew it: a window without _NET_WM_PID whose process Quellmar found.
    const found = s.workspace.map(x11(0));
    s.send({...lockState([XLOGO], [[XLOGO, 77]]), classes: [["XLogo", XLOGO]],
            windows: [[found.internalId, XLOGO, 77]]});
    assert.ok(!found.minimized, "its process is known to be unlocked");
    const cases = [
      {what: "no _NET_WM_PID, not yet identified", w: x11(0), locked: true},
      {what: "the unlocked process", w: x11(77), locked: false},
      {what: "another process", w: x11(78), locked: true},
      {what: "matched by the instance name", w: x11(78, {resourceClass: "foo"}), locked: true},
      // KWin 6 cannot tell it from a Wayland window of that app until Quellmar's list does.
      {what: "a hint naming another app",
       w: x11(78, {desktopFileName: "org.example.Paint", [plasma6 ? "_x11" : "windowId"]: 0x400002}),
       locked: !plasma6},
      {what: "another X11 app", w: x11(0, {resourceClass: "xeyes", resourceName: "xeyes"}),
       locked: false},
      // A Wayland window has its app ID as class and, on KWin 6, as desktop-file name.
      {what: "a Wayland window with that class",
       w: new FakeWindow(plasma6 ? "xlogo" : "", 79, {...(plasma6 ? {} : {windowId: 0}),
                                                       resourceClass: "xlogo"}),
       locked: false},
    ];
    for (const c of cases) {
      s.workspace.map(c.w);
      assert.strictEqual(c.w.minimized, c.locked, c.what);
      assert.strictEqual(s.last("added").enforced, c.locked, c.what);
    }
    const report = s.last("added").window;
    assert.deepStrictEqual([report.x11Window, report.resourceClass, report.pid],
                           [0, "xlogo", 79]);
    if (plasma6) {
      // Quellmar lists the X server's client windows: the one that named another app is found
      // among them, judged by its WM_CLASS from then on, and reported again with its X11 window.
      const hint = cases[4].w;
      const before = s.reports("added").length;
      s.send({...lockState([XLOGO], [[XLOGO, 77]], 2), classes: [["XLogo", XLOGO]],
              windows: [[found.internalId, XLOGO, 77]], x11Windows: [0x400002, 0x7777]});
      assert.ok(hint.minimized, "a listed X11 window is judged by its WM_CLASS");
      const again = s.reports("added").slice(before);
      assert.deepStrictEqual(again.map((r) => [r.window.id, r.window.x11Window]),
                             [[hint.internalId, 0x400002]]);
      // Listed again: nothing new to report.
      s.send({...lockState([XLOGO], [[XLOGO, 77]], 3), classes: [["XLogo", XLOGO]],
              windows: [[found.internalId, XLOGO, 77]], x11Windows: [0x400002]});
      assert.strictEqual(s.reports("added").length, before + 1);
    }
    // Quellmar's commands reach the window by the process it found.
    s.send({kind: "minimize", pid: 77, desktopFile: XLOGO});
    assert.ok(found.minimized && cases[1].w.minimized);
    assert.deepStrictEqual([s.last("done").ok, s.last("done").count], [true, 2]);
  });

  test(name + ": commands minimize every window of a process and activate only what is unlocked",
       () => {
    const s = start(plasma6);
    const a = s.workspace.map(new FakeWindow("org.example.Notes", 10));
    const b = s.workspace.map(new FakeWindow("org.example.Notes", 10, {normalWindow: false}));
    s.send(lockState(["org.example.Notes.desktop"], [["org.example.Notes.desktop", 10]]),
           {kind: "minimize", pid: 10, desktopFile: "org.example.Notes.desktop"});
    assert.ok(a.minimized && b.minimized);
    assert.deepStrictEqual([s.last("done").ok, s.last("done").count], [true, 2]);
    // Still unlocked: brought back and made active.
    s.send({kind: "activate", pid: 10, desktopFile: "org.example.Notes.desktop"});
    assert.strictEqual(s.last("done").ok, true);
    assert.strictEqual(s.workspace._active, b);
    // Locked now: the script never brings it back, whatever it is asked.
    s.send(lockState(["org.example.Notes.desktop"], [], 2),
           {kind: "activate", pid: 10, desktopFile: "org.example.Notes.desktop"});
    assert.strictEqual(s.last("done").ok, false);
    assert.ok(a.minimized && b.minimized);
  });

  test(name + ": an activation KWin completes later is answered once it has, or not at all",
       () => {
    const s = start(plasma6);
    // An X11 window: KWin makes it active only when the X server has given it the focus.
    s.workspace._focusLater = true;
    const w = s.workspace.map(new FakeWindow("", 10, {windowId: 7, resourceClass: "x"}));
    s.send(lockState(["org.example.X.desktop"], [["org.example.X.desktop", 10]]),
           {kind: "activate", pid: 10, desktopFile: "org.example.X.desktop"});
    const dones = () => s.reports("done").length;
    assert.strictEqual(dones(), 0, "no answer before the window is active");
    s.workspace.activate(w);
    assert.strictEqual(s.last("done").ok, true);
    assert.ok(s.bus.reports.indexOf(s.last("activated")) < s.bus.reports.indexOf(s.last("done")),
              "Quellmar learns that it is active first");
    // Never made active: answered no when the wait is over.
    s.workspace.activate(null);
    s.send({kind: "activate", pid: 10, desktopFile: "org.example.X.desktop"});
    assert.strictEqual(dones(), 1);
    FakeTimer.all.forEach((t) => t.fire());
    assert.deepStrictEqual([dones(), s.last("done").ok], [2, false]);
  });

  test(name + ": the shield is kept above and only the agent's dialog goes over it", () => {
    const s = start(plasma6);
    s.send(lockState(["org.example.Notes.desktop"]), {kind: "shield", up: true});
    const shield = s.workspace.map(new FakeWindow("io.quellmar.Quellmar", QUELLMAR_PID,
                                                  {fullScreen: true}));
    const main = s.workspace.map(new FakeWindow("io.quellmar.Quellmar", QUELLMAR_PID));
    const stranger = s.workspace.map(new FakeWindow("org.example.Paint", 30));
    const agent = s.workspace.map(new FakeWindow("org.kde.polkit-kde-authentication-agent-1",
                                                 AGENT_PID));
    assert.deepStrictEqual([shield.keepAbove, main.keepAbove, stranger.keepAbove],
                           [true, false, false]);
    assert.ok(agent.keepAbove);
    assert.strictEqual(s.workspace._active, agent, "the dialog takes the keyboard");
    s.send({kind: "echo"});
    assert.ok(s.last("echo"));
  });

  test(name + ": other apps' keep-above windows go below the shield until it is down", () => {
    const s = start(plasma6);
    s.send(lockState(["org.example.Notes.desktop"]));
    const before = s.workspace.map(new FakeWindow("org.example.Paint", 30, {keepAbove: true}));
    const quellmarAbove = s.workspace.map(new FakeWindow("io.quellmar.Quellmar", QUELLMAR_PID,
                                                         {keepAbove: true}));
    s.send({kind: "shield", up: true});
    const shield = s.workspace.map(new FakeWindow("io.quellmar.Quellmar", QUELLMAR_PID,
                                                  {fullScreen: true}));
    const agent = s.workspace.map(new FakeWindow("org.kde.polkit-kde-authentication-agent-1",
                                                 AGENT_PID));
    // Mapped above while the shield is up; a locked app's is minimized too.
    const later = s.workspace.map(new FakeWindow("org.example.Clock", 31, {keepAbove: true}));
    const locked = s.workspace.map(new FakeWindow("org.example.Notes", 40, {keepAbove: true}));
    const gone = s.workspace.map(new FakeWindow("org.example.Osd", 32, {keepAbove: true}));
    assert.deepStrictEqual([shield.keepAbove, agent.keepAbove, quellmarAbove.keepAbove],
                           [true, true, true], "the shield, the dialog and Quellmar's own stay");
    assert.deepStrictEqual([before.keepAbove, later.keepAbove, locked.keepAbove, gone.keepAbove],
                           [false, false, false, false], "nothing else stays above");
    assert.ok(locked.minimized && !before.minimized && !later.minimized);
    // Asking again while the shield is up changes nothing.
    before.keepAbove = true;
    assert.strictEqual(before.keepAbove, false);

    // The shield goes: each window still there is kept above again.
    s.workspace._list.splice(s.workspace._list.indexOf(gone), 1);
    s.workspace.removed.emit(gone);
    s.send({kind: "shield", up: false});
    assert.deepStrictEqual([before.keepAbove, later.keepAbove, locked.keepAbove, gone.keepAbove],
                           [true, true, true, false]);
    assert.ok(locked.minimized, "still locked");
    const after = s.workspace.map(new FakeWindow("org.example.Paint", 33, {keepAbove: true}));
    assert.ok(after.keepAbove, "with no shield, keep-above windows are left alone");
  });

  test(name + ": a locked app's windows are veiled before they are minimized; only an unlock " +
       "lifts the veil, to exactly the opacity they had", () => {
    const VEILED = 0.00001;
    const s = start(plasma6);
    s.send(lockState(["org.example.Notes.desktop"]));
    for (const opacity of [1, 0.85, 0.3]) {
      const w = new FakeWindow("org.example.Notes", 10, {opacity});
      let opacityWhenMinimized = null;
      w.minimizedChanged.connect(() => { opacityWhenMinimized = w.opacity; });
      s.workspace.map(w);
      assert.ok(w.minimized && w.opacity > 0 && w.opacity < VEILED, "veiled at " + opacity);
      assert.ok(opacityWhenMinimized < VEILED, "veiled before the minimize at " + opacity);

      // Restored, activated (KWin rounds its opacity), given another opacity by a rule: still
      // veiled, with what it stands for, in the same handler.
      w.minimized = false;
      s.workspace.activate(w);
      assert.ok(w.minimized && w.opacity > 0 && w.opacity < VEILED, "still veiled at " + opacity);
      w.opacity = 0.7;
      assert.ok(w.opacity > 0 && w.opacity < VEILED, "still veiled at " + opacity);
      w.opacity = opacity;

      // Other commands are no unlock.
      s.send({kind: "activate", pid: 10, desktopFile: "org.example.Notes.desktop"},
             {kind: "minimize", pid: 10, desktopFile: "org.example.Notes.desktop"},
             {kind: "shield", up: true}, {kind: "shield", up: false});
      assert.ok(w.opacity < VEILED);

      s.send(lockState(["org.example.Notes.desktop"], [["org.example.Notes.desktop", 10]], 2));
      assert.strictEqual(w.opacity, opacity, "lifted exactly");
      s.send(lockState(["org.example.Notes.desktop"], [], 3));
      assert.ok(w.opacity < VEILED, "relocked, veiled again");
      s.send(lockState([], [], 4));
      assert.strictEqual(w.opacity, opacity, "nothing protected: lifted");
      s.send(lockState(["org.example.Notes.desktop"], [], 5));
    }
    // Other apps' windows, and Quellmar's own, keep their opacity.
    const other = s.workspace.map(new FakeWindow("org.example.Paint", 30, {opacity: 0.9}));
    const own = s.workspace.map(new FakeWindow("io.quellmar.Quellmar", QUELLMAR_PID));
    s.workspace.activate(other);
    assert.deepStrictEqual([other.opacity, own.opacity], [0.9, 1]);
  });

  test(name + ": in the veil role (Plasma on X11) a locked app's windows are veiled in every " +
       "handler and never minimized; only an unlock lifts the veil", () => {
    const VEILED = 0.00001;
    const s = start(plasma6);
    const veilState = (unlocked, generation) =>
      Object.assign(lockState(["org.example.Notes.desktop"], unlocked, generation), {role: "veil"});
    const before = s.workspace.map(new FakeWindow("org.example.Notes", 10, {opacity: 0.8}));
    s.send(veilState([], 1));
    const later = s.workspace.map(new FakeWindow("org.example.Notes", 11));
    const other = s.workspace.map(new FakeWindow("org.example.Paint", 30));
    // Quellmar's X11 backend iconifies and restores; the script's part is the veil alone.
    later.minimized = true;
    later.minimized = false;
    s.workspace.activate(before);
    const seen = [before, later, other].map((w) => [w.opacity < VEILED, w.minimized]);
    assert.deepStrictEqual(seen, [[true, false], [true, false], [false, false]]);

    s.send(veilState([["org.example.Notes.desktop", 11]], 2));
    assert.deepStrictEqual([before.opacity < VEILED, later.opacity], [true, 1], "one unlocked");
    s.send(veilState([], 3));
    assert.ok(later.opacity < VEILED, "locked again");
    s.send(lockState([], [], 4));
    assert.deepStrictEqual([before.opacity, later.opacity], [0.8, 1], "nothing protected");
    assert.ok(!before.minimized && !later.minimized, "the script minimized nothing");
  });

  test(name + ": a veil outlives its script: a later copy keeps it while the app is locked, and " +
       "the one Quellmar runs as it ends lifts every veil", () => {
    const VEILED = 0.00001;
    const first = start(plasma6);
    first.send(lockState(["org.example.Notes.desktop", "org.example.Mail.desktop"]));
    const notes = first.workspace.map(new FakeWindow("org.example.Notes", 10, {opacity: 0.85}));
    const mail = first.workspace.map(new FakeWindow("org.example.Mail", 11));
    const paint = first.workspace.map(new FakeWindow("org.example.Paint", 12, {opacity: 0.5}));
    const clear = first.workspace.map(new FakeWindow("org.example.Clear", 13, {opacity: 0}));
    assert.ok(notes.opacity < VEILED && mail.opacity < VEILED);

    // Quellmar starts again: KWin hands the same windows, as they are, to a new copy of the
    // script, which keeps every veil until Quellmar's list says otherwise.
    const carried = (w) => new FakeWindow(w.desktopFileName, w.pid, {
      internalId: w.internalId, _opacity: w.opacity, _minimized: w.minimized});
    // A veil KWin rounded to 0 while no script ran stands for the usual opacity.
    const rounded = carried(first.workspace.map(new FakeWindow("org.example.Chat", 14)));
    rounded._opacity = 0;
    rounded._minimized = true;
    const windows = [notes, mail, paint, clear].map(carried).concat([rounded]);
    const second = start(plasma6, windows);
    assert.ok(windows[0].opacity < VEILED && windows[1].opacity < VEILED);
    second.send(lockState(["org.example.Notes.desktop", "org.example.Mail.desktop",
                           "org.example.Chat.desktop"],
                          [["org.example.Mail.desktop", 11], ["org.example.Chat.desktop", 14]]));
    assert.ok(windows[0].opacity < VEILED, "locked: the veil stays");
    assert.strictEqual(windows[1].opacity, 1, "unlocked: lifted to what it stood for");
    assert.strictEqual(rounded.opacity, 1, "unlocked: a veil rounded to 0 lifted to 1");
    assert.strictEqual(windows[3].opacity, 0, "another app's clear window is left alone");
    windows[1].opacity = 0.6;
    second.send(lockState(["org.example.Notes.desktop", "org.example.Mail.desktop"], [], 2));
    assert.ok(windows[1].opacity < VEILED);

    // Quellmar ends: its script is unloaded, and the unveil script gives every window back the
    // opacity it had (a minimized one at 0 too); the windows it never veiled are left as they
    // are.
    const after = windows.slice(0, 4).map(carried);
    after[0]._opacity = 0;
    const workspace = makeWorkspace(plasma6);
    after.forEach((w) => workspace._list.push(w));
    vm.runInNewContext(unveilSource, {workspace});
    assert.deepStrictEqual(after.map((w) => w.opacity), [1, 0.6, 0.5, 0]);
  });

  test(name + ": malformed and stale commands change nothing", () => {
    const s = start(plasma6);
    const w = s.workspace.map(new FakeWindow("org.example.Notes", 10));
    s.send(lockState(["org.example.Notes.desktop"], [], 5));
    const acks = s.reports("ack").length;
    for (const text of ["not json", JSON.stringify({v: 2, commands: []}),
                        JSON.stringify({v: 1, commands: [{serial: 1, ...lockState(
                            ["org.example.Notes.desktop"], [["org.example.Notes.desktop", 10]])}]}),
                        JSON.stringify({v: 1, commands: [{serial: 9, kind: "state"}]})]) {
      s.sendRaw(text);
      w.minimized = false;
      assert.ok(w.minimized, "still locked after " + text.slice(0, 40));
    }
    assert.strictEqual(s.reports("ack").length, acks);
    assert.strictEqual(s.bus.polls.length, 1, "the script polls again after any reply");
  });
}
