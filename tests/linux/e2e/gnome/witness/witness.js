// SPDX-License-Identifier: GPL-3.0-or-later
// The end-to-end test's eyes inside GNOME Shell: what every window is, where the shield's
// actors and the modal dialogs are in the stacking of the Shell's own actors; and another
// client's hand (restore and focus an app's windows, as a dock or Alt+Tab would). Lightbox hides
// the modal dialogs' vignette for a picture of what lies under them. Both entry points GNOME
// loads are generated around this body, as for Quellmar's own extension: legacy-head.js and
// legacy-tail.js for GNOME 43 and 44, module-head.js and module-tail.js for 45 and later.

const IFACE = `<node><interface name="io.quellmar.E2EWitness">
  <method name="State"><arg type="s" direction="out"/></method>
  <method name="Act"><arg type="s" direction="in"/><arg type="b" direction="in"/></method>
  <method name="Lightbox"><arg type="b" direction="in"/></method>
  <method name="Menu"><arg type="s" direction="out"/></method>
  <method name="Choose"><arg type="s" direction="in"/></method>
</interface></node>`;

class Witness {
    State() {
        const tracker = Shell.WindowTracker.get_default();
        const windows = global.display.list_all_windows().map(w => {
            const app = tracker.get_window_app(w);
            return {
                id: String(w.get_id()), app: app ? app.get_id() : '', pid: w.get_pid(),
                title: w.get_title() || '', minimized: w.minimized,
                focused: global.display.focus_window === w,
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

    Act(app, focus) {
        const tracker = Shell.WindowTracker.get_default();
        const list = global.display.list_all_windows().filter(w => {
            const a = tracker.get_window_app(w);
            return a && a.get_id() === app;
        });
        list.forEach(w => w.unminimize());
        if (focus && list.length > 0)
            Main.activateWindow(list[0]);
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
