#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# An app's process sending notifications, as the notification tests' stand-in for a real app.
#   notify-sender.py --as=APP SUMMARY [update]
# Sends one notification; with "update", sends a second that replaces the first by its id.
# Prints each id the server answers with, one a line, then waits to be ended (an app that stays).
import sys
import dbus

bus = dbus.SessionBus()
server = dbus.Interface(bus.get_object('org.freedesktop.Notifications',
                                       '/org/freedesktop/Notifications'),
                        'org.freedesktop.Notifications')
summary = sys.argv[2]
first = server.Notify('sender', dbus.UInt32(0), '', summary, 'secret body', [], {}, -1)
print(int(first), flush=True)
if len(sys.argv) > 3 and sys.argv[3] == 'update':
    second = server.Notify('sender', first, '', summary + ' (updated)', 'secret body 2', [], {},
                           -1)
    print(int(second), flush=True)
sys.stdin.read()
