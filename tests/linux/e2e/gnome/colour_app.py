#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""An app for the GNOME end-to-end test whose every window is one colour, so a screenshot tells
whether any view shows its content; it sends a notification from its own process for each line
"notify TITLE|BODY" on its standard input, as an app would, and titles its windows TITLE for
each line "title TITLE" (as an app names the document or the message it shows).

    colour_app.py APP_ID RRGGBB [WINDOWS]
"""

import sys

import gi
gi.require_version('Gdk', '3.0')
gi.require_version('Gtk', '3.0')
from gi.repository import Gdk, Gio, GLib, Gtk  # noqa: E402


def main():
    app_id, colour = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    app = Gtk.Application(application_id=app_id, flags=Gio.ApplicationFlags.NON_UNIQUE)
    css = Gtk.CssProvider()
    css.load_from_data(('window, window * { background: #%s; }' % colour).encode())

    def notify(text):
        title, _, body = text.partition('|')
        Gio.bus_get_sync(Gio.BusType.SESSION, None).call_sync(
            'org.freedesktop.Notifications', '/org/freedesktop/Notifications',
            'org.freedesktop.Notifications', 'Notify',
            GLib.Variant('(susssasa{sv}i)', (app_id, 0, '', title, body, [],
                                             {'desktop-entry': GLib.Variant('s', app_id)}, -1)),
            None, Gio.DBusCallFlags.NONE, -1, None)

    def on_line(channel, condition):
        line = channel.readline()
        if not line:
            return False
        if line.startswith('notify '):
            notify(line[len('notify '):].rstrip('\n'))
        elif line.startswith('title '):
            for window in app.get_windows():
                window.set_title(line[len('title '):].rstrip('\n'))
        return True

    def activate(application):
        Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), css,
                                                 Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
        for i in range(count):
            window = Gtk.ApplicationWindow(application=application,
                                           title='Colour test window %d' % (i + 1))
            window.set_default_size(400, 300)
            window.show_all()

    app.connect('activate', activate)
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP, on_line)
    app.run([sys.argv[0]])


if __name__ == '__main__':
    main()
