// SPDX-License-Identifier: GPL-3.0-or-later
// The logic of Quellmar's GNOME Shell extension: reports windows to Quellmar and enforces the
// list of locked apps Quellmar pushes, in the same handler that sees a locked app's window
// focused, mapped or restored, before the Shell paints it. It never unlocks anything. The
// protocol is written down in Quellmar's linux/bridge/ShellBridgeProtocol.h; the KWin script
// (data/kwin/quellmar.js) speaks the same.
//
// Plain JavaScript with no imports: everything it needs from the Shell comes through `shell`, so
// the same code runs inside GNOME Shell 43 (legacy imports), 45 and later (ES modules), and under
// Node against fakes.
//
// shell = {
//   windows() -> [w]            every window the Shell manages
//   windowId(w), appId(w) (the tracker's "foo.desktop", "window:N" or ""), pid(w), isNormal(w),
//   isMinimized(w), isFocused(w), minimize(w), activate(w) (unminimize and focus)
//   call(peer, method, text, done(replyText, error))   a call to Quellmar's bridge object at
//                               `peer`, the unique bus name found by findOwner
//   findOwner(done(uniqueName | null))   who owns Quellmar's well-known bus name now
//   processOf(uniqueName, done(pid, program | null))   the bus's word for the process behind a
//                               connection, and the program it runs (/proc/PID/exe)
//   quellmarPrograms() -> [path]   where the installed Quellmar's program is
//   later(ms, fn) -> cancel()
//   now() -> ms
//   cover: {show(request) -> bool, hide(), focus() -> bool, isFocused() -> bool}
//   savedProtectedApps() -> [ID] | null   what Quellmar's settings protect, read at start
//   veil(w), unveil(w)          the locked app's veil on the window itself, which every view the
//                               Shell draws of it (overview, switchers, thumbnails) shows instead
//   coverTitle(w, read), uncoverTitle(w)   from now on every view of the Shell that asks for w's
//                               title (the captions of the overview, of both switchers, an app's
//                               window list) gets read() instead, or the window's own again; each
//                               tells the views that show it now to ask again
//   lockedTitle(w) -> string    what a locked window's title reads: its app's name and "Locked",
//                               as its veil says
//   notificationApp(n) -> {appId, pid}   who sent a notification (pid 0 when the Shell keeps none)
//   notificationText(n) -> {title, body, icon}, setNotificationText(n, {title, body, icon})
//   neutralNotification(n) -> {title, body, icon}   what a locked app's notification shows instead
//   remembered: {stoodDown}     kept by the Shell for as long as it runs, across the disable and
//                               enable around its lock screen, never across a restart
//   isLockScreen() -> bool      the Shell is disabling its extensions for its lock screen
// }

/* exported createQuellmarBridge */
function createQuellmarBridge(shell) {
    const PROTOCOL = 1;
    // Quellmar that went away is looked for again this often.
    const RETRY_MS = 2000;
    // An activation is answered once the window has kept the focus for two checks in a row: the
    // Shell may hand the focus back to another window just after.
    const FOCUS_CHECK_MS = 50;
    const FOCUS_CHECKS = 20;

    let session = '';
    // The connection (unique bus name) of the Quellmar this session said hello to: every call
    // goes there, never to whoever owns the well-known name now, so a process that takes the
    // name after Quellmar ended is never asked for a list.
    let peer = null;
    let seq = 0;
    let lastSerial = 0;
    let running = false;
    let connected = false;
    let retry = null;
    // What is locked: until Quellmar's first list, every app the saved settings protect counts as
    // locked; a Quellmar that comes back starts with nothing unlocked. After the owner quit
    // Quellmar (it asked us to stand down), nothing is locked until a new Quellmar's list.
    const remembered = shell.remembered || {stoodDown: false};
    let state = null;
    const saved = remembered.stoodDown === true ? null : shell.savedProtectedApps();
    if (saved)
        state = makeState(saved, [], 0, []);
    // Minimizes the extension made itself, so their reports can say so.
    const ownMinimizes = new Set();
    // Windows seen before the Shell knew their app: judged again when it does.
    const unidentified = new Set();
    let coverShown = null;
    const pendingTimers = new Set();

    // veilOnly: the "veil" role of an X11 session, where Quellmar's X11 backend hides locked apps
    // and draws the shield; the extension then only veils their windows in the Shell's views.
    function makeState(protectedIds, unlocked, quellmarPid, agentPids, veilOnly = false) {
        const next = {protected: new Set(), unlocked: new Set(), quellmarPid, agentPids, veilOnly};
        protectedIds.forEach(id => next.protected.add(String(id)));
        unlocked.forEach(pair => next.unlocked.add(`${String(pair[0])}|${Number(pair[1])}`));
        return next;
    }

    function later(ms, fn) {
        const entry = {cancel: null};
        entry.cancel = shell.later(ms, () => {
            pendingTimers.delete(entry);
            fn();
        });
        pendingTimers.add(entry);
        return entry;
    }

    // ---- describing windows ----
    function desktopId(w) {
        const id = String(shell.appId(w) || '');
        if (id === '' || id.startsWith('window:'))
            return '';
        return id.endsWith('.desktop') ? id : `${id}.desktop`;
    }

    function describe(w) {
        return {
            id: String(shell.windowId(w)),
            desktopFile: desktopId(w),
            pid: Number(shell.pid(w)) || 0,
            normal: !!shell.isNormal(w),
            minimized: !!shell.isMinimized(w),
            active: !!shell.isFocused(w),
        };
    }

    // ---- what is locked ----
    function isQuellmarWindow(w) {
        return state !== null && state.quellmarPid > 0 && Number(shell.pid(w)) === state.quellmarPid;
    }

    function isLocked(w) {
        if (state === null || isQuellmarWindow(w))
            return false;
        const id = desktopId(w);
        if (id === '' || !state.protected.has(id))
            return false;
        return !state.unlocked.has(`${id}|${Number(shell.pid(w))}`);
    }

    // Answers whether it minimized the window just now.
    function minimize(w) {
        if (shell.isMinimized(w))
            return false;
        ownMinimizes.add(String(shell.windowId(w)));
        shell.minimize(w);
        return true;
    }

    // Minimizes a locked app's window now; answers whether it did. A locked window that is
    // minimized already is not news: the Shell also focuses a window it has just minimized, and
    // each "enforced" report is a locked app coming forward for Quellmar.
    function enforce(w) {
        if (!w)
            return false;
        if (desktopId(w) === '')
            unidentified.add(String(shell.windowId(w)));
        veilFollows(w);
        if (!isLocked(w) || state.veilOnly)
            return false;
        return minimize(w);
    }

    // ---- veils and notifications ----
    // A locked app's windows carry its veil for as long as it is locked: the Shell's overview,
    // switchers and thumbnails draw a minimized window from its last frame, and each of them
    // draws the veil instead. Only Quellmar's word (an unlocked pair, or standing down) lifts it.
    const veiled = new Map();
    // Notifications of every app, so the texts of a locked app's ones can be put back on unlock.
    // For each: what it says now by the app's word (original) and what the extension made it
    // show (shown), or null while it shows the app's own texts. Kept across the disable and
    // enable around the lock screen: a locked app's notification stays neutral meanwhile, and
    // its texts come back when the app is unlocked after it.
    const NOTE_FIELDS = ['title', 'body', 'icon'];
    if (!remembered.notes || typeof remembered.notes.get !== 'function')
        remembered.notes = new Map();
    const notes = remembered.notes;
    let settingNote = false;

    // The veil covers what a view draws of the window, not the caption it writes under it: the
    // window's title can say as much as its content (a document's name, a message's subject), so
    // it is covered with the veil, read afresh each time a view asks (the app may rename its
    // window meanwhile), and handed back with the veil.
    function veilFollows(w) {
        const id = String(shell.windowId(w));
        if (isLocked(w)) {
            if (!veiled.has(id)) {
                veiled.set(id, w);
                shell.veil(w);
                shell.coverTitle(w, () => shell.lockedTitle(w));
            }
        } else if (veiled.delete(id)) {
            shell.unveil(w);
            shell.uncoverTitle(w);
        }
    }

    function liftAllVeils() {
        veiled.forEach(w => {
            shell.unveil(w);
            shell.uncoverTitle(w);
        });
        veiled.clear();
    }

    // An app's notification (no window to go by): locked while the app is protected and the
    // process that sent it holds no unlock; where the Shell keeps no process, while no instance
    // of the app does.
    function isAppLocked(appId, pid) {
        if (state === null)
            return false;
        let id = String(appId || '');
        if (id === '' || id.startsWith('window:'))
            return false;
        if (!id.endsWith('.desktop'))
            id = `${id}.desktop`;
        if (!state.protected.has(id))
            return false;
        const process = Number(pid) || 0;
        if (process > 0 && process === state.quellmarPid)
            return false;
        if (process > 0)
            return !state.unlocked.has(`${id}|${process}`);
        return ![...state.unlocked].some(pair => pair.startsWith(`${id}|`));
    }

    function setNote(n, text) {
        settingNote = true;
        try {
            shell.setNotificationText(n, text);
        } finally {
            settingNote = false;
        }
    }

    function noteFollows(n) {
        const entry = notes.get(n);
        if (!entry)
            return;
        const app = shell.notificationApp(n) || {};
        if (isAppLocked(app.appId, app.pid)) {
            const neutral = shell.neutralNotification(n);
            entry.shown = {};
            NOTE_FIELDS.forEach(field => (entry.shown[field] = neutral[field]));
            const now = shell.notificationText(n);
            if (NOTE_FIELDS.some(field => now[field] !== entry.shown[field]))
                setNote(n, entry.shown);
        } else if (entry.shown !== null) {
            entry.shown = null;
            setNote(n, entry.original);
        }
    }

    function notesFollow() {
        notes.forEach((entry, n) => noteFollows(n));
    }

    // A notification the Shell has just taken in, before its banner and its row in the message
    // list are drawn.
    function onNotification(n) {
        if (notes.has(n)) {
            noteFollows(n);
            return;
        }
        const text = shell.notificationText(n);
        const original = {};
        NOTE_FIELDS.forEach(field => (original[field] = text[field]));
        notes.set(n, {original, shown: null});
        noteFollows(n);
    }

    // The app changed its notification (or the Shell did): whatever differs from what the
    // extension put there is the app's new word, and it is judged again.
    function onNotificationChanged(n) {
        const entry = notes.get(n);
        if (!entry || settingNote)
            return;
        const text = shell.notificationText(n);
        for (const field of NOTE_FIELDS) {
            if (entry.shown === null || text[field] !== entry.shown[field])
                entry.original[field] = text[field];
        }
        noteFollows(n);
    }

    function onNotificationGone(n) {
        notes.delete(n);
    }

    // ---- talking to Quellmar ----
    function report(kind, fields) {
        if (!connected)
            return;
        const message = {v: PROTOCOL, session, seq, kind, t: shell.now()};
        seq += 1;
        Object.assign(message, fields);
        shell.call(peer, 'Report', JSON.stringify(message), (reply, error) => {
            if (error)
                lost();
        });
    }

    function poll() {
        if (!connected)
            return;
        const mine = session;
        const cursor = {v: PROTOCOL, session, acked: lastSerial};
        shell.call(peer, 'Next', JSON.stringify(cursor), (reply, error) => {
            if (!connected || mine !== session)
                return;
            if (error) {
                lost();
                return;
            }
            receive(reply);
            poll();
        });
    }

    // Quellmar is gone (or refused us): the shield it asked for comes down, since nobody could
    // answer its buttons, while every protected app stays locked and minimized; a new session
    // starts when Quellmar answers again.
    function lost() {
        if (!connected)
            return;
        connected = false;
        if (state !== null) {
            state.unlocked.clear();
            state.quellmarPid = 0;
        }
        hideCover();
        shell.windows().forEach(enforce);
        notesFollow();
        scheduleHello();
    }

    function scheduleHello() {
        if (!running || retry !== null)
            return;
        retry = later(RETRY_MS, () => {
            retry = null;
            hello();
        });
    }

    // ---- whom it talks to ----
    // The program a connection runs is Quellmar's when it is the installed quellmar, also once a
    // package update has replaced the file under the running process.
    function isQuellmarProgram(program) {
        if (typeof program !== 'string' || program === '')
            return false;
        const running = program.endsWith(' (deleted)') ? program.slice(0, -' (deleted)'.length)
            : program;
        return shell.quellmarPrograms().some(path => typeof path === 'string' && path !== '' &&
            path === running);
    }

    // Answers the unique name and process of the owner of Quellmar's bus name when it runs the
    // installed Quellmar, or null. Unique names are never reused, so what is checked here is
    // the connection every later call goes to.
    function findQuellmar(done) {
        shell.findOwner(owner => {
            if (typeof owner !== 'string' || owner === '') {
                done(null, 0);
                return;
            }
            shell.processOf(owner, (pid, program) => {
                if (!(Number(pid) > 0) || !isQuellmarProgram(program)) {
                    done(null, 0);
                    return;
                }
                done(owner, Number(pid));
            });
        });
    }

    function hello() {
        if (!running)
            return;
        session = Math.random().toString(36).slice(2) + Date.now().toString(36);
        peer = null;
        const mine = session;
        findQuellmar(owner => {
            if (!running || mine !== session)
                return;
            if (owner === null) {
                scheduleHello();
                return;
            }
            sayHello(owner);
        });
    }

    function sayHello(owner) {
        peer = owner;
        seq = 0;
        lastSerial = 0;
        const message = {v: PROTOCOL, session, seq, kind: 'hello', t: shell.now()};
        seq = 1;
        const mine = session;
        shell.call(peer, 'Report', JSON.stringify(message), (reply, error) => {
            if (!running || mine !== session)
                return;
            if (error) {
                scheduleHello();
                return;
            }
            connected = true;
            // What was there before: Quellmar learns every window (and the focused one) as added.
            shell.windows().forEach(w => {
                report('added', {window: describe(w), enforced: enforce(w)});
            });
            poll();
        });
    }

    // ---- the Shell's events ----
    function onAdded(w) {
        const enforced = enforce(w);
        report('added', {window: describe(w), enforced});
    }

    function onFocused(w) {
        if (!w)
            return;
        const enforced = enforce(w);
        report('activated', {window: describe(w), enforced});
    }

    function onMinimized(w) {
        const id = String(shell.windowId(w));
        const byScript = ownMinimizes.has(id);
        ownMinimizes.delete(id);
        report('minimized', {window: describe(w), byScript});
    }

    function onUnminimized(w) {
        const enforced = enforce(w);
        report('unminimized', {window: describe(w), enforced});
    }

    function onRemoved(w) {
        const id = String(shell.windowId(w));
        ownMinimizes.delete(id);
        unidentified.delete(id);
        // A closed window keeps its veil to the end of its close animation: it goes with the
        // window's actor.
        veiled.delete(id);
        report('removed', {window: describe(w)});
    }

    // The Shell has (perhaps) resolved the app of a window it first knew only as "window:N".
    function onIdentified(w) {
        const id = String(shell.windowId(w));
        if (!unidentified.has(id) || desktopId(w) === '')
            return;
        unidentified.delete(id);
        const enforced = enforce(w);
        report('added', {window: describe(w), enforced});
    }

    // ---- Quellmar's commands ----
    function processWindows(pid) {
        return shell.windows().filter(w => Number(shell.pid(w)) === pid);
    }

    function applyState(command) {
        if (typeof command.generation !== 'number' || typeof command.quellmarPid !== 'number' ||
            !Array.isArray(command.protected) || !Array.isArray(command.unlocked) ||
            !Array.isArray(command.agentPids))
            return;
        state = makeState(command.protected, command.unlocked, command.quellmarPid,
            command.agentPids.map(Number), command.role === 'veil');
        remembered.stoodDown = false;
        shell.windows().forEach(enforce);
        notesFollow();
        report('ack', {serial: command.serial, generation: command.generation});
    }

    function applyMinimize(command) {
        const list = processWindows(Number(command.pid));
        list.forEach(minimize);
        const ok = list.every(w => !!shell.isMinimized(w));
        report('done', {serial: command.serial, ok, count: list.length});
    }

    function applyActivate(command) {
        const list = processWindows(Number(command.pid));
        const target = list.length > 0 ? list[list.length - 1] : null;
        if (target === null || isLocked(target)) {
            report('done', {serial: command.serial, ok: false, count: list.length});
            return;
        }
        shell.activate(target);
        let inARow = 0;
        let checks = 0;
        const check = () => {
            if (!connected)
                return;
            checks += 1;
            inARow = shell.isFocused(target) && !shell.isMinimized(target) ? inARow + 1 : 0;
            if (inARow >= 2 || checks >= FOCUS_CHECKS || isLocked(target)) {
                report('done', {serial: command.serial, ok: inARow >= 2 && !isLocked(target),
                    count: list.length});
                return;
            }
            if (inARow === 0)
                shell.activate(target);
            later(FOCUS_CHECK_MS, check);
        };
        check();
    }

    // The owner quit Quellmar with authentication: protection ends here as it does where the
    // process ending ends it, and stays ended when Quellmar's poll fails next.
    function applyStandDown(command) {
        state = null;
        remembered.stoodDown = true;
        hideCover();
        shell.windows().forEach(veilFollows);
        notesFollow();
        report('done', {serial: command.serial, ok: true, count: 0});
    }

    function hideCover() {
        if (coverShown !== null) {
            coverShown = null;
            shell.cover.hide();
        }
    }

    function applyCover(command) {
        if (command.up !== true) {
            hideCover();
            report('done', {serial: command.serial, ok: true, count: 0});
            return;
        }
        const texts = command.texts && typeof command.texts === 'object' ? command.texts : {};
        const request = {authenticating: command.authenticating === true, texts: {}};
        for (const key of ['title', 'message', 'status', 'primary', 'back', 'footnote'])
            request.texts[key] = typeof texts[key] === 'string' ? texts[key] : '';
        coverShown = request;
        let ok = shell.cover.show(request);
        if (ok && command.focus === true)
            ok = shell.cover.focus();
        report('done', {serial: command.serial, ok, count: 0});
    }

    function receive(reply) {
        let message;
        try {
            message = JSON.parse(String(reply));
        } catch (e) {
            return;
        }
        if (!message || message.v !== PROTOCOL || !Array.isArray(message.commands))
            return;
        message.commands.forEach(command => {
            if (!command || typeof command.serial !== 'number' || command.serial <= lastSerial)
                return;
            lastSerial = command.serial;
            if (command.kind === 'state')
                applyState(command);
            else if (command.kind === 'minimize')
                applyMinimize(command);
            else if (command.kind === 'activate')
                applyActivate(command);
            else if (command.kind === 'cover')
                applyCover(command);
            else if (command.kind === 'standDown')
                applyStandDown(command);
            else if (command.kind === 'echo')
                report('echo', {serial: command.serial});
        });
    }

    return {
        start() {
            running = true;
            shell.windows().forEach(enforce);
            hello();
        },
        stop() {
            // Quellmar learns at once that nothing enforces here any more, and whether the Shell's
            // lock screen, which hides every window itself, is the reason.
            report('bye', {lockScreen: !!(shell.isLockScreen && shell.isLockScreen())});
            running = false;
            connected = false;
            session = '';
            peer = null;
            hideCover();
            liftAllVeils();
            pendingTimers.forEach(entry => entry.cancel());
            pendingTimers.clear();
            retry = null;
        },
        onAdded,
        onFocused,
        onMinimized,
        onUnminimized,
        onRemoved,
        onIdentified,
        // The shield's buttons (and Return, Escape): Quellmar decides what they lead to.
        shieldAction(name) {
            if (coverShown === null || (name === 'unlock' && coverShown.authenticating))
                return;
            if (name === 'unlock' || name === 'back')
                report('action', {name});
        },
        // A top-bar row that only Quellmar can carry out.
        menuRow(row) {
            report('menu', {row});
        },
        onNotification,
        onNotificationChanged,
        onNotificationGone,
        isConnected: () => connected,
        isLocked,
    };
}
