// SPDX-License-Identifier: GPL-3.0-or-later
// The end-to-end test's eyes inside GNOME Shell 43: what every window is, where the shield's
// actors and the modal dialogs are in the stacking of the Shell's own actors; and another
// client's hand (restore and focus an app's windows, as a dock or Alt+Tab would). Lightbox hides
// the modal dialogs' vignette for a picture of what lies under them.
/* exported init */
'use strict';

const {Clutter, Gio, GLib, Shell} = imports.gi;
const Main = imports.ui.main;

const IFACE = `<node><interface name="io.quellmar.E2EWitness">
  <method name="State"><arg type="s" direction="out"/></method>
  <method name="Act"><arg type="s" direction="in"/><arg type="b" direction="in"/></method>
  <method name="Lightbox"><arg type="b" direction="in"/></method>
  <method name="Menu"><arg type="s" direction="out"/></method>
  <method name="Choose"><arg type="s" direction="in"/></method>
  <method name="ActWhenDisabled"><arg type="s" direction="in"/><arg type="s" direction="in"/></method>
  <method name="Sample"><arg type="i" direction="in"/><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
  <method name="Samples"><arg type="s" direction="out"/></method>
</interface></node>`;

class Witness {
    State() {
        const tracker = Shell.WindowTracker.get_default();
        const windows = global.display.list_all_windows().map(w => {
            const app = tracker.get_window_app(w);
            const frame = w.get_frame_rect();
            return {
                id: String(w.get_id()), app: app ? app.get_id() : '', pid: w.get_pid(),
                title: w.get_title() || '', minimized: w.minimized,
                focused: global.display.focus_window === w,
                frame: {x: frame.x, y: frame.y, width: frame.width, height: frame.height},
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

class Extension {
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

function init() {
    return new Extension();
}
