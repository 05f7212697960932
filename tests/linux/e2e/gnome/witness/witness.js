// SPDX-License-Identifier: GPL-3.0-or-later
// The end-to-end test's eyes inside GNOME Shell: what every window is, where the shield's
// actors and the modal dialogs are in the stacking of the Shell's own actors; and another
// client's hand (restore and focus an app's windows, as a dock or Alt+Tab would). Lightbox hides
// the modal dialogs' vignette for a picture of what lies under them. It opens the Shell's views of
// windows (the overview, the window switcher, an app's window thumbnails) and reads the texts they
// hold (the windows' captions), and those of the notifications' banner and of the message list.
// Both entry points GNOME loads are generated around this body, as for Quellmar's own extension:
// legacy-head.js and legacy-tail.js for GNOME 43 and 44, module-head.js and module-tail.js for 45
// and later.

const IFACE = `<node><interface name="io.quellmar.E2EWitness">
  <method name="State"><arg type="s" direction="out"/></method>
  <method name="Act"><arg type="s" direction="in"/><arg type="b" direction="in"/></method>
  <method name="Lightbox"><arg type="b" direction="in"/></method>
  <method name="Menu"><arg type="s" direction="out"/></method>
  <method name="Choose"><arg type="s" direction="in"/></method>
  <method name="ActWhenDisabled"><arg type="s" direction="in"/><arg type="s" direction="in"/></method>
  <method name="Sample"><arg type="i" direction="in"/><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
  <method name="Samples"><arg type="s" direction="out"/></method>
  <method name="View"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="b" direction="out"/></method>
  <method name="ViewBox"><arg type="s" direction="out"/></method>
  <method name="ViewTexts"><arg type="s" direction="out"/></method>
  <method name="Notifications"><arg type="s" direction="out"/></method>
  <method name="Display"><arg type="s" direction="out"/></method>
  <method name="Minimize"><arg type="s" direction="in"/></method>
  <method name="ClearNotifications"/>
  <method name="ClickInOverview"><arg type="s" direction="in"/><arg type="b" direction="out"/></method>
</interface></node>`;

class Witness {
    State() {
        const tracker = Shell.WindowTracker.get_default();
        const windows = global.display.list_all_windows().map(w => {
            const app = tracker.get_window_app(w);
            const frame = w.get_frame_rect();
            return {
                id: String(w.get_id()), app: app ? app.get_id() : '', pid: w.get_pid(),
                // As the Shell's views read it, and as the window has it itself.
                title: w.get_title() || '', ownTitle: Meta.Window.prototype.get_title.call(w) || '',
                minimized: w.minimized,
                focused: global.display.focus_window === w,
                frame: {x: frame.x, y: frame.y, width: frame.width, height: frame.height},
                x11: w.get_client_type() === Meta.WindowClientType.X11,
                veiled: !!w.get_compositor_private() && w.get_compositor_private().get_children()
                    .some(c => c.get_name() === 'quellmarVeil' && c.visible),
            };
        });
        const layout = Main.layoutManager;
        const children = layout.uiGroup.get_children();
        const dialogs = layout.modalDialogGroup.get_children().filter(a => a.visible)
            .map(a => ({type: a.constructor.name, state: a.state, opacity: a.opacity}));
        const shields = children.filter(a => a.get_name() === 'quellmarShield').map(a => ({
            index: children.indexOf(a), visible: a.visible, mapped: a.mapped, opacity: a.opacity,
            x: a.x, y: a.y,
            width: a.width, height: a.height,
            texts: a.get_children().flatMap(c => c.get_children ? c.get_children() : [])
                .map(c => c.text !== undefined ? c.text : c.label || '').filter(t => t),
        }));
        return JSON.stringify({
            windows, shields, dialogs,
            modalDialogIndex: children.indexOf(layout.modalDialogGroup),
            monitors: layout.monitors.map(m => ({x: m.x, y: m.y, width: m.width, height: m.height})),
            quellmarIndicator: !!Main.panel.statusArea.quellmar && Main.panel.statusArea.quellmar.visible,
            actedAt: this._actedAt || 0,
            actedOn: this._actedOn || [],
            minimizedAgainAt: this._minimizedAgainAt || 0,
            paints: this._paints || [],
        });
    }

    Lightbox(visible) {
        Main.layoutManager.modalDialogGroup.get_children().forEach(d => {
            if (d._lightbox)
                d._lightbox.visible = visible;
        });
    }

    _rows() {
        const indicator = Main.panel.statusArea.quellmar;
        return indicator ? indicator.menu._getMenuItems().filter(item => item.label) : [];
    }

    // Quellmar's rows in the top bar, as the owner sees them when the menu opens.
    Menu() {
        return JSON.stringify(this._rows().map(item => ({
            label: item.label.text, visible: item.visible, sensitive: item.getSensitive(),
        })));
    }

    Choose(label) {
        const item = this._rows().find(row => row.label.text === label);
        if (item)
            item.activate(Clutter.get_current_event());
    }

    // The next time the Shell disables extension `uuid`, the app's windows are restored and one
    // focused in the same handler: the earliest any other client could do it.
    // State then says when that was, when the window was minimized again, and when the stage
    // painted in the two seconds after.
    ActWhenDisabled(uuid, app) {
        const manager = Main.extensionManager;
        this._paints = [];
        this._minimizedAgainAt = 0;
        const id = manager.connect('extension-state-changed', (m, extension) => {
            if (extension.uuid !== uuid || extension.state !== 2)
                return;
            manager.disconnect(id);
            const painted = global.stage.connect('after-paint', () => this._paints.push(Date.now()));
            GLib.timeout_add(GLib.PRIORITY_DEFAULT, 2000, () => {
                global.stage.disconnect(painted);
                return GLib.SOURCE_REMOVE;
            });
            this._actedOn = this.Act(app, true);
            this._actedAt = Date.now();
            const tracker = Shell.WindowTracker.get_default();
            global.display.list_all_windows().forEach(w => {
                const a = tracker.get_window_app(w);
                if (!a || a.get_id() !== app)
                    return;
                const watch = w.connect('notify::minimized', () => {
                    if (w.minimized && !this._minimizedAgainAt)
                        this._minimizedAgainAt = Date.now();
                    w.disconnect(watch);
                });
            });
        });
    }

    // For `ms` from now, every 5 ms, the colour the screen shows at (x, y) in the frame last
    // painted, taken by the Shell's screenshot code; Samples answers [[time, r, g, b], ...].
    Sample(x, y, ms) {
        this._samples = [];
        const until = Date.now() + ms;
        const shooter = new Shell.Screenshot();
        const next = () => {
            shooter.pick_color(x, y, (o, result) => {
                try {
                    const [, color] = shooter.pick_color_finish(result);
                    this._samples.push([Date.now(), color.red, color.green, color.blue]);
                } catch (e) {
                    this._samples.push([Date.now(), -1, -1, -1]);
                }
                if (Date.now() < until)
                    GLib.timeout_add(GLib.PRIORITY_DEFAULT, 5, () => {
                        next();
                        return GLib.SOURCE_REMOVE;
                    });
            });
        };
        next();
    }

    Samples() {
        return JSON.stringify(this._samples || []);
    }

    // One view of windows at a time, as a person opens it: "overview", "windows" (the window
    // switcher, with APP's window selected when APP is given: its label shows that window's
    // caption), "thumbnails" (the app switcher with APP's window thumbnails, Super+Tab then
    // Down), or "" to close whatever is open. Answers whether it opened.
    View(name, app) {
        this._shown = this._open(name, app);
        return !!this._shown;
    }

    // Where the open view draws windows, once it is laid out: the monitor for the overview, the
    // popup's opaque list for the switchers.
    ViewBox() {
        if (!this._shown)
            return JSON.stringify(null);
        // The stage's transformed box is not the screen in every Shell (GNOME 48 answers a
        // small box at the top left): the overview covers the whole screen.
        if (this._shown === global.stage)
            return JSON.stringify({x: 0, y: 0, width: global.screen_width, height: global.screen_height});
        const [x, y] = this._shown.get_transformed_position();
        const [width, height] = this._shown.get_transformed_size();
        return JSON.stringify({x, y, width, height});
    }

    _open(name, app) {
        if (this._popup) {
            this._popup.destroy();
            this._popup = null;
        }
        if (Main.overview.visible)
            Main.overview.hide();
        if (name === 'overview') {
            Main.overview.show();
            return global.stage;
        }
        let popup = null;
        if (name === 'windows') {
            popup = new AltTab.WindowSwitcherPopup();
            if (!popup.show(false, 'switch-windows', 0)) {
                popup = null;
            } else if (app) {
                const tracker = Shell.WindowTracker.get_default();
                const index = popup._items.findIndex(item => {
                    const a = tracker.get_window_app(item.window);
                    return a && a.get_id() === app;
                });
                if (index >= 0)
                    popup._select(index);
            }
        } else if (name === 'thumbnails') {
            popup = new AltTab.AppSwitcherPopup();
            const index = popup._items.findIndex(item => item.app.get_id() === app);
            if (index < 0 || !popup.show(false, 'switch-applications', 0))
                popup = null;
            else
                popup._select(index, 0);
        }
        if (!popup)
            return null;
        // With no modifier held the popup would pick its selection after a while, as if the
        // keys had been let go: it stays open until the test closes it.
        if (popup._noModsTimeoutId) {
            GLib.source_remove(popup._noModsTimeoutId);
            popup._noModsTimeoutId = 0;
        }
        this._popup = popup;
        return name === 'thumbnails' ? popup._thumbnails : popup._switcherList;
    }

    // Every text the open view holds, drawn or waiting to be (the overview's captions show on
    // hover), and the texts its items give a screen reader (their label actors).
    ViewTexts() {
        const root = this._shown === global.stage ? Main.layoutManager.overviewGroup : this._shown;
        const found = [];
        const walk = a => {
            if (a instanceof Clutter.Text && a.text)
                found.push(a.text);
            const label = a.label_actor;
            if (label && label.text && !label.get_parent())
                found.push(label.text);
            a.get_children().forEach(walk);
        };
        if (root)
            walk(root);
        return JSON.stringify(found);
    }

    // What the notifications say: each one's title and body, and every text of the banner and
    // of the message list as drawn.
    Notifications() {
        const texts = actor => {
            const found = [];
            const walk = a => {
                if (a instanceof Clutter.Text && a.text)
                    found.push(a.text);
                a.get_children().forEach(walk);
            };
            if (actor)
                walk(actor);
            return found;
        };
        const notifications = Main.messageTray.getSources().flatMap(source =>
            source.notifications.map(n => ({
                title: n.title, body: n.bannerBodyText !== undefined ? n.bannerBodyText : n.body,
            })));
        const dateMenu = Main.panel.statusArea.dateMenu;
        return JSON.stringify({
            notifications,
            banner: texts(Main.messageTray._bannerBin),
            list: texts(dateMenu && dateMenu._messageList),
        });
    }

    // A click on APP's window in the open overview, as a person picks it there. Answers whether
    // the overview shows one.
    ClickInOverview(app) {
        const tracker = Shell.WindowTracker.get_default();
        const previews = [];
        const walk = a => {
            if (a.metaWindow && typeof a._activate === 'function')
                previews.push(a);
            a.get_children().forEach(walk);
        };
        walk(Main.layoutManager.overviewGroup);
        const preview = previews.find(p => {
            const a = tracker.get_window_app(p.metaWindow);
            return a && a.get_id() === app;
        });
        if (!preview)
            return false;
        preview._activate();
        return true;
    }

    // Every notification dismissed, as the message list's Clear does: the banner in view is the
    // next one's (a banner leaves only once the user has been active, which a headless Shell
    // never sees).
    ClearNotifications() {
        Main.messageTray.getSources().forEach(source => source.destroy());
    }

    // Where an X11 client reaches the Shell's Xwayland: its display and its authority file.
    Display() {
        return JSON.stringify({display: GLib.getenv('DISPLAY') || '',
            xauthority: GLib.getenv('XAUTHORITY') || ''});
    }

    // An app's windows minimized by another client, as its own button would.
    Minimize(app) {
        const tracker = Shell.WindowTracker.get_default();
        global.display.list_all_windows().filter(w => {
            const a = tracker.get_window_app(w);
            return a && a.get_id() === app;
        }).forEach(w => w.minimize());
    }

    Act(app, focus) {
        const tracker = Shell.WindowTracker.get_default();
        const list = global.display.list_all_windows().filter(w => {
            const a = tracker.get_window_app(w);
            return a && a.get_id() === app;
        });
        list.forEach(w => w.unminimize());
        if (focus && list.length > 0)
            Main.activateWindow(list[0]);
        return list.map(w => ({minimized: w.minimized, focused: global.display.focus_window === w}));
    }
}

class WitnessService {
    enable() {
        this._impl = Gio.DBusExportedObject.wrapJSObject(IFACE, new Witness());
        this._impl.export(Gio.DBus.session, '/io/quellmar/E2EWitness');
        this._name = Gio.bus_own_name_on_connection(Gio.DBus.session, 'io.quellmar.E2EWitness',
            Gio.BusNameOwnerFlags.NONE, null, null);
    }

    disable() {
        Gio.bus_unown_name(this._name);
        this._impl.unexport();
    }
}
