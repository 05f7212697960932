# SPDX-License-Identifier: GPL-3.0-or-later
"""dbusmock template: logind as dbusmock's own template has it, plus a witness of sleep delays.

When the holder of an inhibitor closes its end, the witness reads at once, from the X server,
whether the windows named by the mock method WitnessWindows are iconified, and keeps that with the
inhibitor; the test asks for the records with GetReleases. The reading is one property request
per window on a connection opened beforehand, taken inside the release callback itself: it shows
the screen as it was when the hold ended, before a program that let go first could still catch
up by hiding its windows afterwards (that needs a round trip through the window manager).
"""

import ctypes
import os

import dbus
from dbusmock import MOCK_IFACE, mockobject
from dbusmock.templates.logind import *  # noqa: F401,F403 (the stock template's methods)
from dbusmock.templates.logind import MAIN_IFACE
from dbusmock.templates.logind import load as stock_load
from gi.repository import GLib

ICONIC_STATE = 3


class _Display:
    """The little of Xlib the witness needs: read a window's ICCCM WM_STATE."""

    def __init__(self):
        x11 = ctypes.cdll.LoadLibrary('libX11.so.6')
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
            ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        x11.XFree.argtypes = [ctypes.c_void_p]
        # A window that is gone answers BadWindow; Xlib's own handler would end the process.
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        self.on_error = handler_type(lambda _display, _event: 0)
        x11.XSetErrorHandler.argtypes = [handler_type]
        x11.XSetErrorHandler.restype = ctypes.c_void_p
        x11.XSetErrorHandler(self.on_error)
        self.x11 = x11
        self.display = x11.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError('the witness cannot reach the X server')
        self.wm_state = x11.XInternAtom(self.display, b'WM_STATE', 0)

    def is_iconic(self, window):
        actual_type = ctypes.c_ulong()
        actual_format = ctypes.c_int()
        items = ctypes.c_ulong()
        after = ctypes.c_ulong()
        data = ctypes.c_void_p()
        status = self.x11.XGetWindowProperty(
            self.display, window, self.wm_state, 0, 2, 0, self.wm_state,
            ctypes.byref(actual_type), ctypes.byref(actual_format), ctypes.byref(items),
            ctypes.byref(after), ctypes.byref(data))
        try:
            if status != 0 or actual_format.value != 32 or items.value < 1:
                return False
            # Format 32 properties come as C longs.
            return ctypes.cast(data, ctypes.POINTER(ctypes.c_long))[0] == ICONIC_STATE
        finally:
            if data:
                self.x11.XFree(data)


def load(mock, parameters):
    stock_load(mock, parameters)
    mockobject.witness = None
    mockobject.witnessed = []
    mockobject.releases = []


@dbus.service.method(MOCK_IFACE, in_signature='au', out_signature='')
def WitnessWindows(_, windows):
    """The windows whose state each later release records."""
    if mockobject.witness is None:
        mockobject.witness = _Display()
    mockobject.witnessed = [int(w) for w in windows]


def _witnessed_windows_iconic():
    """(any window watched, all of them iconic) right now."""
    if mockobject.witness is None or not mockobject.witnessed:
        return False, False
    states = [mockobject.witness.is_iconic(w) for w in mockobject.witnessed]
    return True, all(states)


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
