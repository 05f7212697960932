"""dbusmock template: logind as dbusmock's own template has it, plus a witness of sleep delays.

When the holder of an inhibitor closes its end, the witness reads at once, from the X server,
whether every window of the class named by the "witness_class" parameter is iconified, and keeps
that with the inhibitor. The test asks for the records with the mock method GetReleases. The
reading is taken in the release callback itself, so it shows the screen as it was when the hold
ended, not as it is when the test gets around to asking.
"""

import os
import subprocess

import dbus
from dbusmock import MOCK_IFACE, mockobject
from dbusmock.templates.logind import *  # noqa: F401,F403 (the stock template's methods)
from dbusmock.templates.logind import MAIN_IFACE
from dbusmock.templates.logind import load as stock_load
from gi.repository import GLib


def load(mock, parameters):
    stock_load(mock, parameters)
    mockobject.witness_class = parameters.get('witness_class', '')
    mockobject.releases = []


def _xprop(*args):
    run = subprocess.run(['xprop', *args], capture_output=True, text=True, check=False)
    return run.stdout if run.returncode == 0 else ''


def _witnessed_windows_iconic():
    """(found any, all iconic) for the client windows of the witnessed class, right now."""
    out = _xprop('-root', '_NET_CLIENT_LIST')
    windows = []
    if '#' in out:
        windows = [w.strip() for w in out.split('#', 1)[1].split(',') if w.strip()]
    wanted = '"%s"' % mockobject.witness_class
    states = [('Iconic' in _xprop('-id', w, 'WM_STATE')) for w in windows
              if wanted in _xprop('-id', w, 'WM_CLASS')]
    return bool(states), bool(states) and all(states)


@dbus.service.method(MAIN_IFACE, in_signature='ssss', out_signature='h')
def Inhibit(_, what, who, why, mode):
    if not hasattr(mockobject, 'inhibitors'):
        mockobject.inhibitors = []
    fd_r, fd_w = os.pipe()
    inhibitor = (what, who, why, mode, 1000, 123456)
    mockobject.inhibitors.append(inhibitor)

    def released(fd, _condition):
        found, iconic = _witnessed_windows_iconic()
        os.close(fd)
        mockobject.inhibitors.remove(inhibitor)
        mockobject.releases.append((what, mode, found, iconic))
        return False

    GLib.unix_fd_add_full(GLib.PRIORITY_HIGH, fd_r, GLib.IO_HUP, released)
    GLib.idle_add(os.close, fd_w)
    return fd_w


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='a(ssbb)')
def GetReleases(_):
    """Released inhibitors in order: what, mode, witnessed windows found, all of them iconic."""
    return mockobject.releases
