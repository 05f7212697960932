// SPDX-License-Identifier: GPL-3.0-or-later
// Quellmar's GNOME Shell extension inside the Shell: the windows, the shield and the top-bar
// indicator, built on the bridge logic (bridge.js). The Shell's modules come in through `gi` so
// the same code serves the legacy entry point (GNOME 43, 44) and the ES-module one (45 and
// later); both are generated from this file at build time.

/* exported QuellmarExtension */
const QUELLMAR_BUS_NAME = 'io.quellmar.Quellmar';
const QUELLMAR_OBJECT = '/io/quellmar/Quellmar';
const QUELLMAR_INTERFACE = 'io.quellmar.Quellmar';
const BRIDGE_OBJECT = '/io/quellmar/Quellmar/GnomeShellBridge';
const BRIDGE_INTERFACE = 'io.quellmar.GnomeShellBridge1';
// The shield's colours, as Quellmar's own shield draws them.
const SHIELD_STYLE = {
    background: '#141519',
    primaryText: '#f4f4f6',
    secondaryText: '#a3a6af',
    accent: '#3d8bfd',
};

// A vertical St.BoxLayout with PARAMS. GNOME 48 gave the box an `orientation` and deprecated
// `vertical` (the Shell logs a warning for each use); earlier Shells know only `vertical`.
function verticalBox(gi, params) {
    const {St, Clutter} = gi;
    const direction = St.BoxLayout.find_property('orientation')
        ? {orientation: Clutter.Orientation.VERTICAL} : {vertical: true};
    return new St.BoxLayout({...direction, ...params});
}

// The shield drawn by the Shell: one opaque actor per monitor just below the modal dialog group,
// so the Shell's own authentication dialog comes up above it; the texts are Quellmar's.
class QuellmarShield {
    constructor(gi, onAction) {
        this._gi = gi;
        this._onAction = onAction;
        this._actors = [];
        this._grab = null;
        this._shown = null;
        this._monitorsId = 0;
    }

    show(request) {
        this._shown = request;
        if (this._actors.length === 0)
            this._build();
        this._fill();
        return this._actors.length > 0 &&
            this._actors.length === this._gi.Main.layoutManager.monitors.length;
    }

    focus() {
        const {Main, Shell} = this._gi;
        if (!this._content)
            return false;
        if (this._grab === null) {
            try {
                this._grab = Main.pushModal(this._content,
                    {actionMode: Shell.ActionMode.SYSTEM_MODAL});
            } catch (e) {
                this._grab = null;
                return false;
            }
        }
        const button = this._shown && this._shown.authenticating ? this._back : this._primary;
        button.grab_key_focus();
        return this.isFocused();
    }

    isFocused() {
        const focus = global.stage.get_key_focus();
        return !!focus && !!this._content && this._content.contains(focus);
    }

    hide() {
        this._shown = null;
        this._teardown();
    }

    destroy() {
        this.hide();
    }

    _teardown() {
        const {Main} = this._gi;
        if (this._grab !== null) {
            try {
                Main.popModal(this._grab);
            } catch (e) {
                logError(e, 'Quellmar: the shield\'s grab was gone');
            }
            this._grab = null;
        }
        if (this._monitorsId) {
            Main.layoutManager.disconnect(this._monitorsId);
            this._monitorsId = 0;
        }
        this._actors.forEach(actor => actor.destroy());
        this._actors = [];
        this._content = null;
    }

    _build() {
        const {Main, St, Clutter} = this._gi;
        const layout = Main.layoutManager;
        layout.monitors.forEach((monitor, index) => {
            const cover = new St.Widget({
                name: 'quellmarShield',
                style: `background-color: ${SHIELD_STYLE.background};`,
                reactive: true,
                x: monitor.x,
                y: monitor.y,
                width: monitor.width,
                height: monitor.height,
                layout_manager: new Clutter.BinLayout(),
            });
            layout.uiGroup.insert_child_below(cover, layout.modalDialogGroup);
            this._actors.push(cover);
            if (index === layout.primaryIndex)
                this._buildContent(cover);
        });
        if (!this._content && this._actors.length > 0)
            this._buildContent(this._actors[0]);
        // A monitor plugged in while the shield is up gets covered too.
        this._monitorsId = layout.connect('monitors-changed', () => {
            const request = this._shown;
            this._teardown();
            if (request)
                this.show(request);
        });
    }

    _label(name, style) {
        const {St, Clutter} = this._gi;
        // The column's full width, centred text: wrapping needs a width to wrap at.
        const label = new St.Label({name, style, x_expand: true, x_align: Clutter.ActorAlign.FILL});
        // Wrapped like the shield's labels elsewhere, never cut short.
        label.clutter_text.line_wrap = true;
        label.clutter_text.ellipsize = 0;
        return label;
    }

    _buildContent(cover) {
        const {St, Clutter} = this._gi;
        const box = verticalBox(this._gi, {
            name: 'quellmarShieldContent',
            reactive: true,
            x_align: Clutter.ActorAlign.CENTER,
            y_align: Clutter.ActorAlign.CENTER,
            style: 'spacing: 18px; width: 400px;',
        });
        this._title = this._label('quellmarShieldTitle',
            `color: ${SHIELD_STYLE.primaryText}; font-size: 22pt; font-weight: bold; text-align: center;`);
        this._message = this._label('quellmarShieldMessage',
            `color: ${SHIELD_STYLE.secondaryText}; font-size: 12pt; text-align: center;`);
        this._status = this._label('quellmarShieldStatus',
            `color: ${SHIELD_STYLE.secondaryText}; font-size: 11pt; text-align: center;`);
        this._primary = new St.Button({
            name: 'quellmarShieldUnlock',
            can_focus: true,
            reactive: true,
            x_align: Clutter.ActorAlign.CENTER,
            style: `background-color: ${SHIELD_STYLE.accent}; color: white; border-radius: 9px; ` +
                'padding: 10px 18px; width: 280px; font-weight: bold;',
        });
        this._back = new St.Button({
            name: 'quellmarShieldBack',
            can_focus: true,
            reactive: true,
            x_align: Clutter.ActorAlign.CENTER,
            style: `color: ${SHIELD_STYLE.accent}; padding: 4px 8px;`,
        });
        this._footnote = this._label('quellmarShieldFootnote',
            `color: ${SHIELD_STYLE.secondaryText}; font-size: 9pt; text-align: center;`);
        [this._title, this._message, this._status, this._primary, this._back, this._footnote]
            .forEach(actor => box.add_child(actor));
        this._primary.connect('clicked', () => this._onAction('unlock'));
        this._back.connect('clicked', () => this._onAction('back'));
        // Return is the default action and Escape the cancel action, as on Quellmar's own shield.
        box.connect('key-press-event', (actor, event) => {
            const key = event.get_key_symbol();
            if (key === Clutter.KEY_Return || key === Clutter.KEY_KP_Enter) {
                this._onAction('unlock');
                return Clutter.EVENT_STOP;
            }
            if (key === Clutter.KEY_Escape) {
                this._onAction('back');
                return Clutter.EVENT_STOP;
            }
            return Clutter.EVENT_PROPAGATE;
        });
        cover.add_child(box);
        this._content = box;
    }

    _fill() {
        if (!this._content || !this._shown)
            return;
        const {texts, authenticating} = this._shown;
        this._title.text = texts.title;
        this._message.text = texts.message;
        this._status.text = texts.status;
        this._primary.label = texts.primary;
        this._primary.reactive = !authenticating;
        this._primary.opacity = authenticating ? 120 : 255;
        this._back.label = texts.back;
        this._footnote.text = texts.footnote;
    }
}

// A locked app's veil: one opaque actor on top of each of its window actors, in the shield's
// colours with the app's icon and name and "Locked". The Shell draws every view of a window
// (the overview's previews and workspace thumbnails, the window switcher, an app's window
// thumbnails, the screenshot tool's window picker) as a Clutter.Clone of its actor or a painting
// of it, and both paint the actor's children: each shows the veil, never the window.
class QuellmarVeils {
    constructor(gi, _) {
        this._gi = gi;
        this._ = _;
        // Window → {veil, childAdded}; windows whose actor is not there yet → a cancel.
        this._veils = new Map();
        this._waiting = new Map();
    }

    veil(w) {
        if (this._veils.has(w) || this._waiting.has(w))
            return;
        const actor = w.get_compositor_private();
        if (actor) {
            this._attach(w, actor);
            return;
        }
        // Announced before the compositor made its actor: veiled as soon as it has one, before
        // anything can draw it.
        const {GLib} = this._gi;
        const id = GLib.idle_add(GLib.PRIORITY_HIGH, () => {
            const later = w.get_compositor_private();
            if (!later)
                return GLib.SOURCE_CONTINUE;
            this._waiting.delete(w);
            this._attach(w, later);
            return GLib.SOURCE_REMOVE;
        });
        this._waiting.set(w, id);
    }

    unveil(w) {
        const {GLib} = this._gi;
        const waiting = this._waiting.get(w);
        if (waiting !== undefined) {
            GLib.source_remove(waiting);
            this._waiting.delete(w);
        }
        const entry = this._veils.get(w);
        if (!entry)
            return;
        this._veils.delete(w);
        entry.parent.disconnect(entry.childAdded);
        entry.veil.destroy();
    }

    destroy() {
        [...this._waiting.keys(), ...this._veils.keys()].forEach(w => this.unveil(w));
    }

    _attach(w, actor) {
        const {St, Clutter, Shell} = this._gi;
        const app = Shell.WindowTracker.get_default().get_window_app(w);
        // Clipped to the window: a window smaller than the icon and the texts shows what fits.
        const veil = new St.Widget({
            name: 'quellmarVeil',
            style: `background-color: ${SHIELD_STYLE.background};`,
            layout_manager: new Clutter.BinLayout(),
            clip_to_allocation: true,
        });
        veil.add_constraint(new Clutter.BindConstraint({
            source: actor, coordinate: Clutter.BindCoordinate.SIZE,
        }));
        const box = verticalBox(this._gi, {
            x_expand: true,
            y_expand: true,
            x_align: Clutter.ActorAlign.CENTER,
            y_align: Clutter.ActorAlign.CENTER,
            style: 'spacing: 12px;',
        });
        box.add_child(new St.Icon({
            gicon: app ? app.get_icon() : null,
            fallback_icon_name: 'application-x-executable',
            icon_size: 96,
            x_align: Clutter.ActorAlign.CENTER,
        }));
        box.add_child(new St.Label({
            text: app ? app.get_name() : '',
            x_align: Clutter.ActorAlign.CENTER,
            style: `color: ${SHIELD_STYLE.primaryText}; font-size: 20pt; font-weight: bold;`,
        }));
        box.add_child(new St.Label({
            text: this._('Locked'),
            x_align: Clutter.ActorAlign.CENTER,
            style: `color: ${SHIELD_STYLE.secondaryText}; font-size: 14pt;`,
        }));
        veil.add_child(box);
        actor.add_child(veil);
        // Whatever the compositor puts into the window actor later goes below the veil (the
        // signal is ClutterContainer's "actor-added" up to GNOME 45).
        const onTop = (parent, child) => {
            if (child !== veil)
                parent.set_child_above_sibling(veil, null);
        };
        let childAdded;
        try {
            childAdded = actor.connect('child-added', onTop);
        } catch (e) {
            childAdded = actor.connect('actor-added', onTop);
        }
        const entry = {veil, parent: actor, childAdded};
        // The window's actor goes with the window, and the veil with it.
        veil.connect('destroy', () => {
            if (this._veils.get(w) === entry) {
                this._veils.delete(w);
                actor.disconnect(childAdded);
            }
        });
        this._veils.set(w, entry);
    }
}

// A locked window's title as the Shell's views read it. Every caption the Shell writes of a
// window (the overview's preview, the window switcher's label, an app's window thumbnails, the
// dash's window list, "is ready" notifications) comes from its JavaScript reading the window's
// `title` property or calling get_title(), on GNOME 43 to 50 alike. Both are covered on that
// one window's object only, by its own properties shadowing the class's, and taken away again
// when it is unlocked: nothing of the Shell's classes is changed, and the window's own title
// (which mutter, the app and every C reader keep) is never touched. The views that follow
// notify::title (the overview, the dash's list) are told to read it again at each change.
class QuellmarTitles {
    constructor() {
        // Window → its 'unmanaged' handler.
        this._covered = new Map();
    }

    cover(w, read) {
        if (this._covered.has(w))
            this._strip(w);
        Object.defineProperty(w, 'title', {get: () => read(), configurable: true});
        Object.defineProperty(w, 'get_title', {value: () => read(), configurable: true,
            writable: true});
        // A closed window's object is never read again; it is left as it came.
        this._covered.set(w, w.connect('unmanaged', () => this._strip(w)));
        w.notify('title');
    }

    uncover(w) {
        if (!this._covered.has(w))
            return;
        this._strip(w);
        w.notify('title');
    }

    destroy() {
        [...this._covered.keys()].forEach(w => this.uncover(w));
    }

    _strip(w) {
        w.disconnect(this._covered.get(w));
        this._covered.delete(w);
        delete w.title;
        delete w.get_title;
    }
}

// The Shell's notifications, handed to the bridge logic as they come in, before their banner
// and their row in the message list are drawn; and what a locked app's ones show instead.
// GNOME Shell 43 to 45 keep a notification's texts in plain fields and announce a change with
// "updated"; 46 and later keep them in GObject properties.
class QuellmarNotifications {
    constructor(gi, bridge) {
        this._gi = gi;
        this._bridge = bridge;
        this._sources = new Map();
        this._notes = new Map();
        const tray = gi.Main.messageTray;
        this._trayId = tray.connect('source-added', (t, source) => this._follow(source));
        tray.getSources().forEach(source => {
            this._follow(source);
            (source.notifications || []).forEach(n => this._take(n));
        });
    }

    _follow(source) {
        if (this._sources.has(source))
            return;
        const ids = [
            source.connect('notification-added', (s, n) => this._take(n)),
            source.connect('destroy', () => this._unfollow(source)),
        ];
        this._sources.set(source, ids);
    }

    _unfollow(source) {
        const ids = this._sources.get(source);
        if (!ids)
            return;
        ids.forEach(id => source.disconnect(id));
        this._sources.delete(source);
    }

    _take(n) {
        if (!this._notes.has(n)) {
            const changed = () => this._bridge.onNotificationChanged(n);
            const signals = typeof n.update === 'function'
                ? ['updated'] : ['notify::title', 'notify::body', 'notify::gicon'];
            const ids = signals.map(signal => n.connect(signal, changed));
            ids.push(n.connect('destroy', () => {
                this._forget(n);
                this._bridge.onNotificationGone(n);
            }));
            this._notes.set(n, ids);
        }
        this._bridge.onNotification(n);
    }

    _forget(n) {
        const ids = this._notes.get(n);
        if (!ids)
            return;
        ids.forEach(id => n.disconnect(id));
        this._notes.delete(n);
    }

    static app(gi, n) {
        const source = n.source || {};
        let app = source.app || source._app || null;
        const pid = Number(source.pid) || 0;
        if (!app && pid > 0)
            app = gi.Shell.WindowTracker.get_default().get_app_from_pid(pid);
        return {app, pid};
    }

    static text(n) {
        const legacy = typeof n.update === 'function';
        return {
            title: String(n.title || ''),
            body: String((legacy ? n.bannerBodyText : n.body) || ''),
            icon: n.gicon || null,
        };
    }

    static setText(n, text) {
        if (typeof n.update === 'function') {
            n.title = text.title;
            n.bannerBodyText = text.body;
            n.gicon = text.icon;
            n.emit('updated', false);
        } else {
            n.set({title: text.title, body: text.body, gicon: text.icon});
        }
    }

    static neutral(gi, _, n) {
        const {app} = QuellmarNotifications.app(gi, n);
        const source = n.source || {};
        const name = app ? app.get_name() : String(source.title || '');
        // TRANSLATORS: a locked app's notification in place of its own title; %s is the app's name.
        const title = _('%s · New notification').replace('%s', name);
        // No picture of the app's own: the source's icon, the app's, stands in.
        return {title, body: '', icon: null};
    }

    destroy() {
        this._gi.Main.messageTray.disconnect(this._trayId);
        [...this._sources.keys()].forEach(source => this._unfollow(source));
        [...this._notes.keys()].forEach(n => this._forget(n));
    }
}

// The tray menu's rows in the top bar, following Quellmar's session interface. Rows the
// interface does not offer (those that need the owner's password, and turning protection on)
// travel over the bridge, whose only accepted caller is the Shell.
class QuellmarIndicator {
    constructor(gi, menuRow, _) {
        const {St, Gio, PanelMenu, PopupMenu, Main} = gi;
        this._gi = gi;
        this._properties = {};
        this._button = new PanelMenu.Button(0.0, 'Quellmar', false);
        this._icon = new St.Icon({style_class: 'system-status-icon'});
        this._button.add_child(this._icon);
        const menu = this._button.menu;
        const row = (text, action) => {
            const item = new PopupMenu.PopupMenuItem(text);
            if (action)
                item.connect('activate', action);
            menu.addMenuItem(item);
            return item;
        };
        this._status = row('', null);
        this._status.setSensitive(false);
        this._stricterLine = row(_('Lock on Every Return is on'), null);
        this._stricterLine.setSensitive(false);
        menu.addMenuItem(new PopupMenu.PopupSeparatorMenuItem());
        this._open = row(_('Open Quellmar'), () => this._call('ShowMainWindow'));
        this._lockAll = row(_('Lock All Apps Now'), () => this._call('LockAllNow'));
        this._endStricter = row(_('End Lock on Every Return\u2026'),
            () => menuRow('endLockOnEveryReturn'));
        this._startStricter = row(_('Start Lock on Every Return'),
            () => this._call('StartLockOnEveryReturn'));
        this._turnOff = row(_('Turn Off Protection\u2026'), () => menuRow('turnOff'));
        this._turnOn = row(_('Turn On Protection'), () => menuRow('turnOn'));
        menu.addMenuItem(new PopupMenu.PopupSeparatorMenuItem());
        this._quit = row(_('Quit Quellmar\u2026'), () => menuRow('quit'));
        this._button.visible = false;
        Main.panel.addToStatusArea('quellmar', this._button);

        const bus = Gio.DBus.session;
        this._signalId = bus.signal_subscribe(QUELLMAR_BUS_NAME, 'org.freedesktop.DBus.Properties',
            'PropertiesChanged', QUELLMAR_OBJECT, null, Gio.DBusSignalFlags.NONE,
            (connection, sender, path, iface, signal, parameters) => {
                const [, changed] = parameters.recursiveUnpack();
                Object.assign(this._properties, changed);
                this._update();
            });
        // What the menu shows is read again whenever it opens.
        this._button.menu.connect('open-state-changed', (menu, open) => {
            if (open)
                this._refresh();
        });
        this._watchId = Gio.bus_watch_name_on_connection(bus, QUELLMAR_BUS_NAME,
            Gio.BusNameWatcherFlags.NONE, () => this._refresh(), () => {
                this._properties = {};
                this._button.visible = false;
            });
    }

    _call(method) {
        const {Gio} = this._gi;
        Gio.DBus.session.call(QUELLMAR_BUS_NAME, QUELLMAR_OBJECT, QUELLMAR_INTERFACE, method, null,
            null, Gio.DBusCallFlags.NO_AUTO_START, -1, null, (connection, result) => {
                try {
                    connection.call_finish(result);
                } catch (e) {
                    // Quellmar answers what it refuses (protection off, …); the row stays.
                }
                this._refresh();
            });
    }

    _refresh() {
        const {Gio, GLib} = this._gi;
        Gio.DBus.session.call(QUELLMAR_BUS_NAME, QUELLMAR_OBJECT, 'org.freedesktop.DBus.Properties',
            'GetAll', new GLib.Variant('(s)', [QUELLMAR_INTERFACE]), null,
            Gio.DBusCallFlags.NO_AUTO_START, -1, null, (connection, result) => {
                try {
                    this._properties = connection.call_finish(result).recursiveUnpack()[0];
                } catch (e) {
                    this._properties = {};
                }
                this._update();
            });
    }

    _update() {
        const {Gio} = this._gi;
        const p = this._properties;
        if (typeof p.Status !== 'string') {
            this._button.visible = false;
            return;
        }
        const on = p.IsEnabled === true;
        const stricter = p.IsLockOnEveryReturnActive === true;
        const canEdit = p.CanEditSettings !== false;
        const hasApps = p.HasProtectedApps === true;
        this._button.visible = true;
        this._icon.gicon = new Gio.ThemedIcon({
            names: stricter
                ? ['io.quellmar.Quellmar-every-return-symbolic', 'io.quellmar.Quellmar-symbolic',
                    'security-high-symbolic']
                : ['io.quellmar.Quellmar-symbolic', 'security-high-symbolic'],
        });
        this._status.label.text = p.Status;
        this._stricterLine.visible = stricter;
        this._lockAll.setSensitive(on);
        this._endStricter.visible = on && stricter;
        this._endStricter.setSensitive(canEdit);
        this._startStricter.visible = on && !stricter;
        this._startStricter.setSensitive(canEdit && hasApps);
        this._turnOff.visible = on;
        this._turnOff.setSensitive(canEdit);
        this._turnOn.visible = !on;
        this._turnOn.setSensitive(hasApps && canEdit);
    }

    destroy() {
        const {Gio} = this._gi;
        Gio.DBus.session.signal_unsubscribe(this._signalId);
        Gio.bus_unwatch_name(this._watchId);
        this._button.destroy();
    }
}

// Lives as long as the Shell's process: the extension is disabled and enabled again around the
// lock screen, and an owner who quit Quellmar must find the apps usable after unlocking.
const quellmarRemembered = {stoodDown: false};

// Where the installed Quellmar's program is: where the build put it, and beside the extension
// when the extension sits in a data folder of its own installation (…/share/gnome-shell/
// extensions/UUID next to …/bin/quellmar), as it does in a package installed elsewhere.
function quellmarProgramPaths(GLib, extensionPath) {
    const paths = [QUELLMAR_PROGRAM];
    const tail = '/share/gnome-shell/extensions/';
    const at = typeof extensionPath === 'string' ? extensionPath.lastIndexOf(tail) : -1;
    if (at > 0 && !extensionPath.slice(at + tail.length).includes('/'))
        paths.push(GLib.build_filenamev([extensionPath.slice(0, at), 'bin', 'quellmar']));
    return paths;
}

function busCall(gi, destination, path, iface, method, parameters, done) {
    const {Gio} = gi;
    Gio.DBus.session.call(destination, path, iface, method, parameters, null,
        Gio.DBusCallFlags.NO_AUTO_START, -1, null, (connection, result) => {
            let reply;
            try {
                reply = connection.call_finish(result).deepUnpack();
            } catch (e) {
                done(null, e);
                return;
            }
            done(reply, null);
        });
}

// The Shell's windows, as the bridge logic sees them.
function makeShellAccess(gi, _, cover, veils, titles, extensionPath) {
    const {Gio, GLib, Meta, Shell, Main} = gi;
    const tracker = Shell.WindowTracker.get_default();
    return {
        windows: () => global.display.list_all_windows().filter(w => !w.is_override_redirect()),
        windowId: w => String(w.get_id()),
        appId: w => {
            const app = tracker.get_window_app(w);
            return app ? String(app.get_id() || '') : '';
        },
        pid: w => w.get_pid(),
        isNormal: w => w.get_window_type() === Meta.WindowType.NORMAL && !w.skip_taskbar,
        isMinimized: w => !!w.minimized,
        isFocused: w => global.display.focus_window === w,
        minimize: w => w.minimize(),
        activate: w => {
            if (w.minimized)
                w.unminimize();
            Main.activateWindow(w);
        },
        call: (peer, method, text, done) => {
            busCall(gi, peer, BRIDGE_OBJECT, BRIDGE_INTERFACE, method,
                new GLib.Variant('(s)', [text]), (reply, error) => {
                    if (error)
                        done(null, error);
                    else
                        done(reply.length > 0 ? String(reply[0]) : '', null);
                });
        },
        findOwner: done => {
            busCall(gi, 'org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
                'GetNameOwner', new GLib.Variant('(s)', [QUELLMAR_BUS_NAME]),
                reply => done(reply ? String(reply[0]) : null));
        },
        processOf: (owner, done) => {
            busCall(gi, 'org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
                'GetConnectionUnixProcessID', new GLib.Variant('(s)', [owner]), reply => {
                    const pid = reply ? Number(reply[0]) : 0;
                    let program = null;
                    try {
                        program = pid > 0 ? GLib.file_read_link(`/proc/${pid}/exe`) : null;
                    } catch (e) {
                        program = null;
                    }
                    done(pid, program);
                });
        },
        quellmarPrograms: () => quellmarProgramPaths(GLib, extensionPath),
        isLockScreen: () => Main.sessionMode.isLocked === true ||
            Main.sessionMode.currentMode === 'unlock-dialog',
        later: (ms, fn) => {
            let id = GLib.timeout_add(GLib.PRIORITY_DEFAULT, ms, () => {
                id = 0;
                fn();
                return GLib.SOURCE_REMOVE;
            });
            return () => {
                if (id)
                    GLib.source_remove(id);
                id = 0;
            };
        },
        now: () => Date.now(),
        cover,
        veil: w => veils.veil(w),
        unveil: w => veils.unveil(w),
        coverTitle: (w, read) => titles.cover(w, read),
        uncoverTitle: w => titles.uncover(w),
        lockedTitle: w => {
            const app = tracker.get_window_app(w);
            // TRANSLATORS: a locked app's window in the Shell's overview and switchers, in place
            // of the window's own title; %s is the app's name.
            return app ? _('%s · Locked').replace('%s', app.get_name()) : _('Locked');
        },
        notificationApp: n => {
            const {app, pid} = QuellmarNotifications.app(gi, n);
            return {appId: app ? String(app.get_id() || '') : '', pid};
        },
        notificationText: n => QuellmarNotifications.text(n),
        setNotificationText: (n, text) => QuellmarNotifications.setText(n, text),
        // The notifications' texts are the extension's own to give: its catalogue.
        neutralNotification: n => QuellmarNotifications.neutral(gi, _, n),
        remembered: quellmarRemembered,
        savedProtectedApps: () => {
            const path = GLib.build_filenamev([GLib.get_user_config_dir(), 'Quellmar',
                'protection.json']);
            try {
                const [ok, bytes] = GLib.file_get_contents(path);
                if (!ok)
                    return null;
                const settings = JSON.parse(new TextDecoder().decode(bytes));
                if (settings.isEnabled !== true || !Array.isArray(settings.apps))
                    return [];
                return settings.apps.map(app => String(app.bundleIdentifier));
            } catch (e) {
                return null;
            }
        },
    };
}

class QuellmarExtension {
    constructor(gi, gettext, extensionPath) {
        this._gi = gi;
        this._ = gettext;
        this._path = extensionPath;
    }

    enable() {
        const gi = this._gi;
        const {Shell} = gi;
        this._shield = new QuellmarShield(gi, name => this._bridge.shieldAction(name));
        const cover = {
            show: request => this._shield.show(request),
            hide: () => this._shield.hide(),
            focus: () => this._shield.focus(),
            isFocused: () => this._shield.isFocused(),
        };
        this._veils = new QuellmarVeils(gi, this._);
        this._titles = new QuellmarTitles();
        this._bridge = createQuellmarBridge(makeShellAccess(gi, this._, cover, this._veils,
            this._titles, this._path));
        const bridge = this._bridge;
        this._windowSignals = new Map();
        const follow = w => {
            if (this._windowSignals.has(w) || w.is_override_redirect())
                return;
            const ids = [
                w.connect('notify::minimized', () => {
                    if (w.minimized)
                        bridge.onMinimized(w);
                    else
                        bridge.onUnminimized(w);
                }),
                w.connect('unmanaged', () => {
                    this._forget(w);
                    bridge.onRemoved(w);
                }),
                w.connect('notify::wm-class', () => bridge.onIdentified(w)),
                w.connect('notify::gtk-application-id', () => bridge.onIdentified(w)),
            ];
            this._windowSignals.set(w, ids);
        };
        this._displaySignals = [
            global.display.connect('window-created', (display, w) => {
                if (w.is_override_redirect())
                    return;
                follow(w);
                bridge.onAdded(w);
            }),
            global.display.connect('notify::focus-window', () => {
                const w = global.display.focus_window;
                if (w && !w.is_override_redirect())
                    bridge.onFocused(w);
            }),
        ];
        this._tracker = Shell.WindowTracker.get_default();
        this._trackerSignal = this._tracker.connect('tracked-windows-changed', () => {
            global.display.list_all_windows().forEach(w => bridge.onIdentified(w));
        });
        global.display.list_all_windows().forEach(follow);
        this._indicator = new QuellmarIndicator(gi, row => bridge.menuRow(row), this._);
        bridge.start();
        this._notifications = new QuellmarNotifications(gi, bridge);
    }

    _forget(w) {
        const ids = this._windowSignals.get(w);
        if (ids) {
            ids.forEach(id => w.disconnect(id));
            this._windowSignals.delete(w);
        }
    }

    disable() {
        this._notifications.destroy();
        this._notifications = null;
        this._bridge.stop();
        this._veils.destroy();
        this._veils = null;
        this._titles.destroy();
        this._titles = null;
        this._displaySignals.forEach(id => global.display.disconnect(id));
        this._tracker.disconnect(this._trackerSignal);
        [...this._windowSignals.keys()].forEach(w => this._forget(w));
        this._indicator.destroy();
        this._shield.destroy();
        this._indicator = null;
        this._shield = null;
        this._bridge = null;
    }
}
