// SPDX-License-Identifier: GPL-3.0-or-later
// Quellmar's GNOME Shell extension under Node: the bridge logic against a fake Shell (what it
// reports, what it minimizes and when, what it refuses), and both generated entry points: the
// legacy one parsed, the ES module parsed, linked against stand-in Shell modules and its logic run.
//
//   node --experimental-vm-modules --test extension_test.js
"use strict";

const test = require("node:test");
const assert = require("node:assert");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const SOURCE = process.env.QUELLMAR_GNOME_EXTENSION_SOURCE ||
    path.join(__dirname, "..", "..", "..", "data", "gnome-shell");
const BUILT = process.env.QUELLMAR_GNOME_EXTENSION_BUILD;
const bridgeSource = fs.readFileSync(path.join(SOURCE, "bridge.js"), "utf8");

const QUELLMAR_PID = 500;
const QUELLMAR_PROGRAM = "/usr/bin/quellmar";
// Quellmar's connection on the bus: the unique name that owns io.quellmar.Quellmar.
const QUELLMAR_PEER = ":1.5";
const NOTES = "org.example.Notes.desktop";

// A window as the Shell hands it over: minimizing or restoring notifies at once, as mutter's
// notify::minimized does, so whatever the extension does in a handler happens before the report.
class FakeWindow {
  constructor(shell, app, pid, extra = {}) {
    this.shell = shell;
    this.id = String(shell.nextId++);
    this.app = app;
    this.pid = pid;
    this.normal = true;
    this.minimized = false;
    Object.assign(this, extra);
  }
  setMinimized(value) {
    if (this.minimized === value) {
      return;
    }
    this.minimized = value;
    if (value) {
      this.shell.bridge.onMinimized(this);
    } else {
      this.shell.bridge.onUnminimized(this);
    }
  }
}

// The Shell as the bridge logic sees it, a bus that records reports and holds the long poll, and
// a clock that moves only when told.
// `remembered` is what the Shell's process keeps across disable and enable (its lock screen).
// The bus: `owner` is the unique name owning Quellmar's name; `connections` says which process
// and program each unique name belongs to, and how a connection other than Quellmar's answers.
// `down`: nobody owns the name, and Quellmar's connection answers nothing.
function makeShell(factory, {saved = null, down = false, remembered = {stoodDown: false},
                             lockScreen = false} = {}) {
  const shell = {
    nextId: 1, list: [], focus: null, reports: [], polls: [], down, timers: [],
    clock: 0, cover: null, coverFocused: false, activations: 0, focusStolen: 0,
    owner: QUELLMAR_PEER, lockScreen,
    connections: {[QUELLMAR_PEER]: {pid: QUELLMAR_PID, program: QUELLMAR_PROGRAM}},
    // Every call, with the unique name it went to.
    calls: [],
    // What happened to windows' veils and minimized state, in order.
    log: [],
  };
  const access = {
    windows: () => shell.list.slice(),
    windowId: (w) => w.id,
    appId: (w) => w.app,
    pid: (w) => w.pid,
    isNormal: (w) => w.normal,
    isMinimized: (w) => w.minimized,
    isFocused: (w) => shell.focus === w,
    minimize: (w) => {
      shell.log.push(`minimize ${w.id}`);
      w.setMinimized(true);
    },
    activate: (w) => {
      shell.activations += 1;
      w.setMinimized(false);
      // The Shell may hand the focus straight back to another window.
      shell.setFocus(shell.focusStolen > 0 ? (shell.focusStolen--, shell.list[0]) : w);
    },
    call: (peer, method, text, done) => {
      shell.calls.push({peer, method, text});
      const connection = shell.connections[peer];
      if (connection && connection.answer) {
        connection.answer(method, text, done);
      } else if (shell.down || !connection) {
        done(null, new Error("Quellmar is not running"));
      } else if (method === "Report") {
        shell.reports.push(JSON.parse(text));
        done("", null);
      } else if (method === "Next") {
        shell.polls.push({cursor: JSON.parse(text), done});
      } else {
        assert.fail("unknown method " + method);
      }
    },
    later: (ms, fn) => {
      const timer = {at: shell.clock + ms, fn};
      shell.timers.push(timer);
      return () => { shell.timers = shell.timers.filter((t) => t !== timer); };
    },
    now: () => shell.clock,
    cover: {
      show: (request) => { shell.cover = request; return true; },
      hide: () => { shell.cover = null; shell.coverFocused = false; },
      focus: () => { shell.coverFocused = true; return true; },
      isFocused: () => shell.coverFocused,
    },
    savedProtectedApps: () => saved,
    remembered,
    findOwner: (done) => done(shell.down ? null : shell.owner),
    processOf: (peer, done) => {
      const connection = shell.connections[peer];
      done(connection ? connection.pid : 0, connection ? connection.program : null);
    },
    quellmarPrograms: () => [QUELLMAR_PROGRAM],
    isLockScreen: () => shell.lockScreen,
    veil: (w) => {
      assert.ok(!w.veiled, "veiled once");
      w.veiled = true;
      shell.log.push(`veil ${w.id}`);
    },
    unveil: (w) => {
      assert.ok(w.veiled, "lifted once");
      w.veiled = false;
      shell.log.push(`unveil ${w.id}`);
    },
    // Where the Shell's views would read the window's title from (see shell.caption).
    coverTitle: (w, read) => {
      assert.ok(!w.titleCover, "covered once");
      w.titleCover = read;
      shell.log.push(`cover ${w.id}`);
    },
    uncoverTitle: (w) => {
      assert.ok(w.titleCover, "uncovered once");
      w.titleCover = null;
      shell.log.push(`uncover ${w.id}`);
    },
    lockedTitle: (w) => `${w.app} \u00b7 Locked`,
    notificationApp: (n) => ({appId: n.app, pid: n.pid}),
    notificationText: (n) => ({title: n.title, body: n.body, icon: n.icon}),
    // As the Shell does, a change is announced at once, from inside the setter.
    setNotificationText: (n, text) => {
      Object.assign(n, text);
      shell.bridge.onNotificationChanged(n);
    },
    neutralNotification: (n) => ({title: `${n.name} \u00b7 New notification`, body: "", icon: null}),
  };
  shell.bridge = factory(access);
  shell.setFocus = (w) => {
    if (shell.focus !== w) {
      shell.focus = w;
      shell.bridge.onFocused(w);
    }
  };
  // The caption a view of the Shell writes for a window: its title as the Shell reads it.
  shell.caption = (w) => (w.titleCover ? w.titleCover() : w.title);
  shell.map = (app, pid, extra) => {
    const w = new FakeWindow(shell, app, pid, {title: `${app} window ${pid}`, ...extra});
    shell.list.push(w);
    shell.bridge.onAdded(w);
    return w;
  };
  // A notification as the Shell takes it in; `update` is the app changing it by its ID.
  shell.notify = (app, pid, title, body, icon = "picture") => {
    const n = {app, pid, name: "Notes", title, body, icon};
    n.update = (t, b) => {
      Object.assign(n, {title: t, body: b});
      shell.bridge.onNotificationChanged(n);
    };
    shell.bridge.onNotification(n);
    return n;
  };
  shell.advance = (ms) => {
    shell.clock += ms;
    for (;;) {
      const due = shell.timers.filter((t) => t.at <= shell.clock).sort((a, b) => a.at - b.at)[0];
      if (!due) {
        return;
      }
      shell.timers = shell.timers.filter((t) => t !== due);
      due.fn();
    }
  };
  let serial = 0;
  shell.send = (...commands) => {
    const poll = shell.polls.shift();
    assert.ok(poll, "the extension is polling");
    poll.done(JSON.stringify({v: 1, commands: commands.map((c) => ({serial: ++serial, ...c}))}),
              null);
  };
  shell.sendRaw = (text) => shell.polls.shift().done(text, null);
  shell.kind = (kind) => shell.reports.filter((r) => r.kind === kind);
  shell.last = (kind) => shell.kind(kind).at(-1);
  shell.bridge.start();
  return shell;
}

function lockState(protectedIds, unlocked = [], generation = 1) {
  return {kind: "state", generation, quellmarPid: QUELLMAR_PID, protected: protectedIds,
          unlocked, agentPids: []};
}

// The logic as plain source (the one Node can read), and as the ES-module entry point exports it.
function sourceFactory() {
  const context = {};
  vm.runInNewContext(bridgeSource + "\nthis.createQuellmarBridge = createQuellmarBridge;", context);
  return context.createQuellmarBridge;
}

async function moduleFactory() {
  if (!BUILT || typeof vm.SourceTextModule !== "function") {
    return null;
  }
  const text = fs.readFileSync(path.join(BUILT, "module", "extension.js"), "utf8");
  const context = vm.createContext({TextDecoder});
  const module = new vm.SourceTextModule(text, {context, identifier: "extension.js"});
  // Every Shell module is a stand-in that offers what the entry point imports and nothing more:
  // the logic must not need the Shell at all.
  await module.link((moduleName) => {
    const exports = moduleName.endsWith("extension.js") ? ["Extension"] : ["default"];
    const stub = new vm.SyntheticModule(exports, function () {
      exports.forEach((name) => this.setExport(name, name === "Extension" ? class {} : {}));
    }, {context, identifier: moduleName});
    return stub;
  });
  await module.evaluate();
  return module.namespace.createQuellmarBridge;
}

test("the generated entry points parse, and the ES module's logic runs", {skip: !BUILT},
     async () => {
  const legacy = fs.readFileSync(path.join(BUILT, "legacy", "extension.js"), "utf8");
  assert.doesNotThrow(() => new vm.Script(legacy, {filename: "legacy/extension.js"}));
  assert.match(legacy, /^function init\(extension\)/m);
  for (const entry of ["legacy", "module"]) {
    const metadata = JSON.parse(fs.readFileSync(path.join(BUILT, entry, "metadata.json"), "utf8"));
    assert.strictEqual(metadata.uuid, "quellmar@quellmar.io");
    assert.ok(metadata["shell-version"].length > 0);
  }
  const versions = ["legacy", "module"].flatMap((entry) => JSON.parse(
      fs.readFileSync(path.join(BUILT, entry, "metadata.json"), "utf8"))["shell-version"]);
  assert.deepStrictEqual(versions, ["43", "44", "45", "46", "47", "48", "49", "50"]);
  const factory = await moduleFactory();
  assert.ok(factory, "run node with --experimental-vm-modules");
  const s = makeShell(factory);
  s.send(lockState([NOTES]));
  const w = s.map("org.example.Notes", 10);
  assert.ok(w.minimized);
  assert.strictEqual(s.last("added").enforced, true);
});

test("says hello first, then reports every window in sequence and polls", () => {
  const factory = sourceFactory();
  const s = makeShell(factory);
  assert.strictEqual(s.reports[0].kind, "hello");
  assert.strictEqual(s.reports[0].seq, 0);
  assert.strictEqual(s.polls.length, 1);
  assert.strictEqual(s.polls[0].cursor.session, s.reports[0].session);
  s.map("org.example.Notes.desktop", 10);
  s.reports.forEach((r, i) => assert.strictEqual(r.seq, i));
});

test("a locked app's window is minimized inside the handler that sees it", () => {
  const s = makeShell(sourceFactory());
  s.send(lockState([NOTES]));
  assert.strictEqual(s.last("ack").generation, 1);
  const cases = [
    {what: "mapped", act: () => s.map(NOTES, 11), report: "added"},
    {what: "focused", act: () => {
      const w = new FakeWindow(s, NOTES, 12);
      s.list.push(w);
      s.setFocus(w);
      return w;
    }, report: "activated"},
    {what: "restored by someone else", act: () => {
      const w = s.list.find((x) => x.pid === 11);
      w.minimized = false;  // quietly, so the restore below is the event
      w.setMinimized(true);
      w.setMinimized(false);
      return w;
    }, report: "unminimized"},
  ];
  for (const c of cases) {
    const before = s.reports.length;
    const w = c.act();
    assert.ok(w.minimized, c.what);
    const event = s.reports.slice(before).find((r) => r.kind === c.report);
    assert.strictEqual(event.enforced, true, c.what);
    assert.strictEqual(event.window.desktopFile, NOTES, c.what);
    // The minimize came first: its report precedes the event's.
    const minimized = s.reports.slice(before).findIndex((r) => r.kind === "minimized" &&
                                                           r.window.id === w.id && r.byScript);
    assert.ok(minimized >= 0 && minimized < s.reports.slice(before).indexOf(event), c.what);
  }
  // Another app and Quellmar's own windows are left alone.
  const other = s.map("org.example.Paint.desktop", 30);
  s.setFocus(other);
  const own = s.map("io.quellmar.Quellmar.desktop", QUELLMAR_PID);
  assert.ok(!other.minimized && !own.minimized);
  assert.strictEqual(s.last("activated").enforced, false);
});

test("a window first seen as window:N is judged again once its app is known", () => {
  const s = makeShell(sourceFactory());
  s.send(lockState([NOTES]));
  const w = s.map("window:7", 10);
  assert.ok(!w.minimized, "nothing to judge by yet");
  assert.strictEqual(s.last("added").window.desktopFile, "");
  w.app = NOTES;
  s.bridge.onIdentified(w);
  assert.ok(w.minimized);
  assert.deepStrictEqual([s.last("added").window.desktopFile, s.last("added").enforced],
                         [NOTES, true]);
  // Known windows are not reported again for nothing.
  const count = s.reports.length;
  s.bridge.onIdentified(w);
  assert.strictEqual(s.reports.length, count);
});

test("before Quellmar's list every app the saved settings protect counts as locked", () => {
  const cases = [
    {saved: [NOTES], minimized: true},
    {saved: null, minimized: false},  // no settings: the list decides when it comes
  ];
  for (const c of cases) {
    // Quellmar is not running yet (the Shell starts first at login).
    const s = makeShell(sourceFactory(), {saved: c.saved, down: true});
    const w = s.map(NOTES, 10);
    assert.strictEqual(w.minimized, c.minimized, JSON.stringify(c.saved));
    s.down = false;
    s.advance(2000);
    s.send(lockState([NOTES]));
    assert.ok(w.minimized, "judged once the list arrives");
  }
});

test("it never unlocks: a Quellmar that goes away leaves every unlock behind", () => {
  const s = makeShell(sourceFactory());
  const w = s.map(NOTES, 10);
  s.send(lockState([NOTES], [[NOTES, 10]]));
  assert.ok(!w.minimized, "an unlocked instance stays");
  s.send({kind: "cover", up: true, focus: true, authenticating: false, texts: {title: "t"}});
  assert.ok(s.cover);
  // Quellmar ends: its poll fails; the shield it asked for comes down, the app is locked again.
  s.down = true;
  s.polls.shift().done(null, new Error("gone"));
  assert.ok(w.minimized);
  assert.strictEqual(s.cover, null);
  w.minimized = false;
  s.bridge.onUnminimized(w);
  assert.ok(w.minimized, "still enforced without Quellmar");
  // It comes back: a new session, which learns every window.
  s.down = false;
  const hellos = s.kind("hello").length;
  s.advance(2000);
  assert.strictEqual(s.kind("hello").length, hellos + 1);
  assert.notStrictEqual(s.last("hello").session, s.reports[0].session);
  assert.ok(s.kind("added").some((r) => r.session === s.last("hello").session &&
                                        r.window.id === w.id));
});

test("an authenticated quit stands it down until a new Quellmar's list; a crash does not", () => {
  const cases = [
    {standDown: true, locked: false},
    {standDown: false, locked: true},  // killed or crashed: fail closed
  ];
  for (const c of cases) {
    const why = JSON.stringify(c);
    const remembered = {stoodDown: false};
    const s = makeShell(sourceFactory(), {saved: [NOTES], remembered});
    s.send(lockState([NOTES], [[NOTES, 10]]));
    const w = s.map(NOTES, 10);
    assert.ok(!w.minimized, why);
    s.send({kind: "cover", up: true, focus: false, authenticating: false, texts: {}});
    if (c.standDown) {
      s.send({kind: "standDown"});
      assert.deepStrictEqual([s.last("done").serial, s.last("done").ok], [3, true]);
    }
    // Quellmar ends: its poll fails.
    s.down = true;
    s.polls.shift().done(null, new Error("gone"));
    assert.strictEqual(s.cover, null, why);
    assert.strictEqual(w.minimized, c.locked, why);
    w.minimized = false;
    s.setFocus(w);
    assert.strictEqual(w.minimized, c.locked, `brought to the front again: ${why}`);
    assert.strictEqual(s.map(NOTES, 11).minimized, c.locked, `a new window: ${why}`);

    // The lock screen disables and enables the extension: the same Shell still remembers.
    s.bridge.stop();
    const again = makeShell(sourceFactory(), {saved: [NOTES], down: true, remembered});
    assert.strictEqual(again.map(NOTES, 12).minimized, c.locked, `after the lock screen: ${why}`);
    // A Shell that starts again (a new login) goes by the saved settings.
    const restarted = makeShell(sourceFactory(), {saved: [NOTES], down: true});
    assert.ok(restarted.map(NOTES, 13).minimized, `after a Shell restart: ${why}`);

    // A new Quellmar says hello and pushes its list: enforced again.
    again.down = false;
    again.advance(2000);
    assert.strictEqual(again.last("hello").seq, 0);
    again.send(lockState([NOTES]));
    assert.ok(again.list[0].minimized, why);
    assert.strictEqual(remembered.stoodDown, false, why);
    const later = makeShell(sourceFactory(), {saved: [NOTES], down: true, remembered});
    assert.ok(later.map(NOTES, 14).minimized, `the next lock screen: ${why}`);
  }
});

test("commands: minimize a process, activate only what is unlocked, polling the focus", () => {
  const s = makeShell(sourceFactory());
  const other = s.map("org.example.Paint.desktop", 30);
  const a = s.map(NOTES, 10);
  const b = s.map(NOTES, 10, {normal: false});
  s.send(lockState([NOTES], [[NOTES, 10]]), {kind: "minimize", pid: 10, desktopFile: NOTES});
  assert.ok(a.minimized && b.minimized);
  assert.deepStrictEqual([s.last("done").ok, s.last("done").count], [true, 2]);
  // The Shell gives the focus back to another window once: asked again, and answered only when
  // the window has kept it for two checks.
  s.focusStolen = 1;
  const done = s.kind("done").length;
  s.send({kind: "activate", pid: 10, desktopFile: NOTES});
  assert.strictEqual(s.activations, 2);
  assert.strictEqual(s.kind("done").length, done, "not answered on one look");
  s.advance(50);
  assert.strictEqual(s.focus, b);
  assert.notStrictEqual(s.focus, other);
  assert.strictEqual(s.last("done").ok, true);
  // Locked now: never brought back, whatever it is asked.
  s.send(lockState([NOTES], [], 2), {kind: "activate", pid: 10, desktopFile: NOTES});
  assert.strictEqual(s.last("done").ok, false);
  assert.ok(a.minimized && b.minimized);
});

test("the shield shows Quellmar's texts and forwards its buttons only while it is up", () => {
  const s = makeShell(sourceFactory());
  s.bridge.shieldAction("unlock");
  assert.strictEqual(s.kind("action").length, 0, "no shield, no action");
  const texts = {title: "Notes is locked", message: "m", status: "Protected by Quellmar",
                 primary: "Unlock Notes", back: "Back to Quellmar", footnote: "f"};
  s.send({kind: "cover", up: true, focus: true, authenticating: false, texts});
  assert.deepStrictEqual(JSON.parse(JSON.stringify(s.cover.texts)), texts);
  assert.ok(s.coverFocused);
  assert.strictEqual(s.last("done").ok, true);
  s.bridge.shieldAction("unlock");
  s.bridge.shieldAction("back");
  s.bridge.shieldAction("open sesame");
  assert.deepStrictEqual(s.kind("action").map((r) => r.name), ["unlock", "back"]);
  // While the system prompt is up the unlock button does nothing; going back still works.
  s.send({kind: "cover", up: true, focus: false, authenticating: true, texts});
  s.bridge.shieldAction("unlock");
  assert.strictEqual(s.kind("action").length, 2);
  s.send({kind: "cover", up: false});
  assert.strictEqual(s.cover, null);
  s.bridge.menuRow("quit");
  assert.strictEqual(s.last("menu").row, "quit");
});

test("malformed and stale commands change nothing", () => {
  const s = makeShell(sourceFactory());
  const w = s.map(NOTES, 10);
  s.send(lockState([NOTES], [], 5));
  const acks = s.kind("ack").length;
  for (const text of ["not json", JSON.stringify({v: 2, commands: []}),
                      JSON.stringify({v: 1, commands: [{serial: 1, ...lockState(
                          [NOTES], [[NOTES, 10]])}]}),
                      JSON.stringify({v: 1, commands: [{serial: 9, kind: "state"}]})]) {
    s.sendRaw(text);
    w.minimized = false;
    s.bridge.onUnminimized(w);
    assert.ok(w.minimized, "still locked after " + text.slice(0, 40));
  }
  assert.strictEqual(s.kind("ack").length, acks);
  assert.strictEqual(s.polls.length, 1, "the extension polls again after any reply");
});

// After Quellmar ended, another process took its bus name and answered the poll with an empty
// list. The extension asks only the connection it said hello to, and says hello only to one that
// runs the installed Quellmar; until then every protected app stays locked.
test("lists come only from the installed Quellmar it said hello to", () => {
  // The impostor answers the first poll that reaches it with an empty list, and holds the next.
  const emptyList = () => {
    let answered = false;
    return (method, text, done) => {
      if (method !== "Next") {
        done("", null);
      } else if (!answered) {
        answered = true;
        done(JSON.stringify({v: 1, commands: [{serial: 1, ...lockState([], [], 1),
                                               quellmarPid: 900}]}), null);
      }
    };
  };
  const impostors = [
    {what: "another program", pid: 900, program: "/usr/bin/python3"},
    {what: "a copy of quellmar elsewhere", pid: 901, program: "/tmp/x/usr/bin/quellmar"},
    {what: "a process the bus does not know", pid: 0, program: null},
    {what: "a program it cannot read", pid: 902, program: null},
  ];
  for (const impostor of impostors) {
    const s = makeShell(sourceFactory(), {saved: [NOTES]});
    s.send(lockState([NOTES], [[NOTES, 10]]));
    const w = s.map(NOTES, 10);
    assert.ok(!w.minimized, "unlocked while Quellmar runs");
    // Quellmar is killed: its connection goes, its poll fails, and another process owns the name.
    delete s.connections[QUELLMAR_PEER];
    s.connections[":1.9"] = {pid: impostor.pid, program: impostor.program, answer: emptyList()};
    s.owner = ":1.9";
    s.polls.shift().done(null, new Error("gone"));
    assert.ok(w.minimized, impostor.what);
    for (let i = 0; i < 3; ++i) {
      s.advance(2000);
      w.minimized = false;
      s.bridge.onUnminimized(w);
      assert.ok(w.minimized, `${impostor.what}: still locked after ${i + 1} tries`);
    }
    assert.deepStrictEqual(s.calls.filter((c) => c.peer !== QUELLMAR_PEER), [], impostor.what);
  }

  // The Quellmar it said hello to is asked even after the name moved on; a new Quellmar (the
  // installed program, also once a package update replaced its file) gets a new hello.
  const s = makeShell(sourceFactory(), {saved: [NOTES]});
  s.connections[":1.9"] = {pid: 900, program: "/usr/bin/python3", answer: emptyList()};
  s.owner = ":1.9";
  const w = s.map(NOTES, 10);
  s.send(lockState([NOTES]));
  assert.ok(s.calls.every((c) => c.peer === QUELLMAR_PEER));
  s.connections[":1.12"] = {pid: 1200, program: QUELLMAR_PROGRAM + " (deleted)"};
  s.owner = ":1.12";
  delete s.connections[QUELLMAR_PEER];
  s.polls.shift().done(null, new Error("gone"));
  s.advance(2000);
  assert.strictEqual(s.calls.at(-1).peer, ":1.12");
  assert.strictEqual(s.last("hello").seq, 0);
  s.send(lockState([], [], 2));
  assert.ok(w.minimized, "a list never restores anything itself");
  w.minimized = false;
  s.bridge.onUnminimized(w);
  assert.ok(!w.minimized, "the new Quellmar's list is in force");
});

test("stopping says goodbye, and whether it is for the Shell's lock screen", () => {
  for (const lockScreen of [false, true]) {
    const s = makeShell(sourceFactory(), {lockScreen});
    s.send(lockState([NOTES]));
    s.bridge.stop();
    const bye = s.last("bye");
    assert.ok(bye, `lockScreen ${lockScreen}`);
    assert.strictEqual(bye.lockScreen, lockScreen);
    assert.strictEqual(bye.seq, s.reports.filter((r) => r.session === bye.session).length - 1);
  }
});

// Each window's veil, and the caption the Shell's views write for it: a veiled window's reads
// only its app's name and "Locked", whatever it is titled now; every other window's, its title.
function assertVeils(s, windows, veiled, what) {
  assert.deepStrictEqual(windows.map((w) => !!w.veiled), veiled, what);
  assert.deepStrictEqual(windows.map((w) => s.caption(w)),
                         windows.map((w, i) => (veiled[i] ? `${w.app} \u00b7 Locked` : w.title)),
                         what);
}

test("a locked app's windows are veiled and their titles covered in the handler that minimizes " +
     "them, until Quellmar unlocks", () => {
  const s = makeShell(sourceFactory());
  const other = s.map("org.example.Paint.desktop", 30);
  const a = s.map(NOTES, 10);
  s.send(lockState([NOTES]));
  assert.deepStrictEqual(s.log, [`veil ${a.id}`, `cover ${a.id}`, `minimize ${a.id}`],
                         "veiled and its title covered before minimized");
  s.log.length = 0;
  const b = s.map(NOTES, 11);
  assert.deepStrictEqual(s.log, [`veil ${b.id}`, `cover ${b.id}`, `minimize ${b.id}`]);
  assertVeils(s, [other], [false], "another app's window");
  // Restored or focused by someone else, or shown again after the Shell's own minimize: it stays
  // veiled, never veiled twice.
  b.minimized = false;
  s.bridge.onUnminimized(b);
  s.setFocus(b);
  assert.ok(b.minimized);
  assertVeils(s, [a, b], [true, true], "restored by someone else");

  const steps = [
    // Quellmar's list unlocks one instance: only that one's veil is lifted.
    {what: "one instance unlocked", act: () => s.send(lockState([NOTES], [[NOTES, 10]], 2)),
     veiled: [false, true]},
    {what: "locked again", act: () => s.send(lockState([NOTES], [], 3)), veiled: [true, true]},
    // The app renames its window while it is locked (a message's subject): not seen, until...
    {what: "renamed while locked", act: () => (a.title = "Re: the secret plan"),
     veiled: [true, true]},
    // ...the unlock shows the window's title as it is now.
    {what: "both unlocked", act: () => s.send(lockState([NOTES], [[NOTES, 10], [NOTES, 11]], 4)),
     veiled: [false, false]},
    // Quellmar goes away: every unlock is gone, so every veil is back.
    {what: "Quellmar lost", act: () => {
      s.down = true;
      s.polls.shift().done(null, new Error("gone"));
    }, veiled: [true, true]},
    {what: "a new Quellmar unlocks one", act: () => {
      s.down = false;
      s.advance(2000);
      s.send(lockState([NOTES], [[NOTES, 11]], 5));
    }, veiled: [true, false]},
    {what: "no longer protected", act: () => s.send(lockState([], [], 6)), veiled: [false, false]},
    {what: "protected again", act: () => s.send(lockState([NOTES], [], 7)), veiled: [true, true]},
    // The owner quit Quellmar with authentication: nothing is locked, nothing veiled.
    {what: "stand down", act: () => s.send({kind: "standDown"}), veiled: [false, false]},
  ];
  for (const step of steps) {
    s.log.length = 0;
    step.act();
    assertVeils(s, [a, b], step.veiled, step.what);
    // The views showing a window are told to read its title again only when it changes.
    const changed = [a, b].filter((w) => s.log.includes(`veil ${w.id}`) ||
                                         s.log.includes(`unveil ${w.id}`));
    assert.deepStrictEqual(s.log.filter((e) => /cover/.test(e)), changed.map(
        (w) => `${w.veiled ? "cover" : "uncover"} ${w.id}`), step.what);
  }

  // A closed window keeps its veil while the Shell animates it away (it goes with the window's
  // actor); the extension disabled takes every other veil away.
  s.send(lockState([NOTES], [], 8));
  s.list = s.list.filter((w) => w !== a);
  s.bridge.onRemoved(a);
  assert.ok(a.veiled);
  s.bridge.stop();
  assert.ok(a.veiled);
  assertVeils(s, [b], [false], "the extension disabled");
});

test("in the veil role (GNOME on X11) a locked app's windows are veiled, never minimized; only " +
     "Quellmar's word lifts the veil", () => {
  const s = makeShell(sourceFactory());
  const veilState = (unlocked, generation) =>
    Object.assign(lockState([NOTES], unlocked, generation), {role: "veil"});
  const a = s.map(NOTES, 10);
  s.send(veilState([], 1));
  const b = s.map(NOTES, 11);
  const other = s.map("org.example.Paint.desktop", 30);
  // Quellmar's X11 backend iconifies and restores the windows; the extension only veils them.
  s.setFocus(a);
  b.minimized = false;
  s.bridge.onUnminimized(b);
  assert.deepStrictEqual(s.log, [`veil ${a.id}`, `cover ${a.id}`, `veil ${b.id}`, `cover ${b.id}`]);
  assert.ok(!a.minimized && !b.minimized);
  assertVeils(s, [other], [false], "another app's window");

  const steps = [
    {what: "one unlocked", act: () => s.send(veilState([[NOTES, 11]], 2)), veiled: [true, false]},
    {what: "Quellmar lost: every veil back", act: () => {
      s.down = true;
      s.polls.shift().done(null, new Error("gone"));
    }, veiled: [true, true]},
    {what: "a new Quellmar unlocks both", act: () => {
      s.down = false;
      s.advance(2000);
      s.send(veilState([[NOTES, 10], [NOTES, 11]], 3));
    }, veiled: [false, false]},
    {what: "locked again", act: () => s.send(veilState([], 4)), veiled: [true, true]},
    {what: "stand down", act: () => s.send({kind: "standDown"}), veiled: [false, false]},
  ];
  for (const step of steps) {
    step.act();
    assertVeils(s, [a, b], step.veiled, step.what);
  }
  assert.ok(!a.minimized && !b.minimized, "the extension minimized nothing");
});

test("a locked app's notifications say only that there is one, until the app is unlocked", () => {
  const s = makeShell(sourceFactory());
  const neutral = "Notes \u00b7 New notification";
  s.send(lockState([NOTES], [[NOTES, 10]]));
  const shows = (n) => [n.title, n.body, n.icon];
  const cases = [
    {what: "the unlocked process", app: NOTES, pid: 10, locked: false},
    {what: "another process of the app", app: NOTES, pid: 11, locked: true},
    {what: "no process known, one instance unlocked", app: NOTES, pid: 0, locked: false},
    {what: "an app ID without .desktop", app: "org.example.Notes", pid: 12, locked: true},
    {what: "another app", app: "org.example.Paint.desktop", pid: 30, locked: false},
    {what: "Quellmar's own", app: NOTES, pid: QUELLMAR_PID, locked: false},
    {what: "no app", app: "", pid: 13, locked: false},
  ];
  const notes = cases.map((c) => s.notify(c.app, c.pid, `title ${c.what}`, "body"));
  cases.forEach((c, i) => assert.deepStrictEqual(
      shows(notes[i]), c.locked ? [neutral, "", null] : [`title ${c.what}`, "body", "picture"],
      c.what));

  // Locked: what was shown becomes neutral, and the app's new words stay hidden while locked.
  s.send(lockState([NOTES], [], 2));
  const [unlocked, other] = notes;
  assert.deepStrictEqual(shows(unlocked), [neutral, "", null]);
  unlocked.update("New message from Alice", "See you at 5");
  assert.deepStrictEqual(shows(unlocked), [neutral, "", null]);
  // Unlocked: each notification shows the app's latest words again.
  s.send(lockState([NOTES], [[NOTES, 10], [NOTES, 11]], 3));
  assert.deepStrictEqual(shows(unlocked), ["New message from Alice", "See you at 5", "picture"]);
  assert.deepStrictEqual(shows(other), ["title another process of the app", "body", "picture"]);
  // Quellmar goes away: hidden again; a notification that is gone is forgotten.
  s.down = true;
  s.polls.shift().done(null, new Error("gone"));
  assert.deepStrictEqual(shows(unlocked), [neutral, "", null]);
  s.bridge.onNotificationGone(other);
  other.title = "changed";
  s.bridge.onNotificationChanged(other);
  assert.strictEqual(other.title, "changed");
});

test("a locked app's notification stays neutral across the lock screen and comes back on unlock",
     () => {
  const remembered = {stoodDown: false};
  const s = makeShell(sourceFactory(), {remembered});
  s.send(lockState([NOTES]));
  const n = s.notify(NOTES, 10, "Alice", "secret");
  // The lock screen disables the extension and enables it again; the Shell hands the same
  // notification over once more.
  s.bridge.stop();
  const again = makeShell(sourceFactory(), {remembered, saved: [NOTES]});
  again.bridge.onNotification(n);
  assert.strictEqual(n.body, "");
  again.send(lockState([NOTES], [[NOTES, 10]]));
  assert.deepStrictEqual([n.title, n.body], ["Alice", "secret"]);
});
