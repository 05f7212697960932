#!/usr/bin/python3
"""Drives the quellmar program from outside, as a person would, inside a private desktop.

Runs under scripts/with-desktop.sh (Xvfb, openbox, private session bus, private XDG folders).
A private system bus carries a stand-in polkit authority whose answer the test sets; the X
server is observed with xprop/xwininfo and driven with xdotool.

    with-desktop.sh /usr/bin/python3 quellmar_e2e.py PATH/TO/quellmar [ARTIFACT_DIR]
"""

import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import dbus
import dbusmock

QUELLMAR = None
ARTIFACTS = None

APP_ID = 'quellmar-e2e-logo.desktop'
APP_NAME = 'E2E Logo'
POLKIT = 'org.freedesktop.PolicyKit1'
POLKIT_PATH = '/org/freedesktop/PolicyKit1/Authority'
POLKIT_IFACE = 'org.freedesktop.PolicyKit1.Authority'
BUS_NAME = 'io.quellmar.Quellmar'
BUS_PATH = '/io/quellmar/Quellmar'
DEADLINE = 20.0
XWD_TO_PNG = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..',
                          'scripts', 'xwd-to-png.py')


def wait_for(what, check, deadline=DEADLINE):
    """Polls `check` until it answers something true; fails with `what` at the deadline."""
    end = time.monotonic() + deadline
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError('timed out waiting for: ' + what)
        time.sleep(0.05)


def xprop(*args):
    run = subprocess.run(['xprop', *args], capture_output=True, text=True)
    return run.stdout if run.returncode == 0 else ''


def client_windows():
    out = xprop('-root', '_NET_CLIENT_LIST')
    if '#' not in out:
        return []
    return [int(w.strip(), 16) for w in out.split('#', 1)[1].split(',') if w.strip()]


def window_pid(window):
    out = xprop('-id', str(window), '_NET_WM_PID')
    try:
        return int(out.split('=', 1)[1])
    except (IndexError, ValueError):
        return None


def windows_of(pid):
    return [w for w in client_windows() if window_pid(w) == pid]


def is_iconic(window):
    return 'Iconic' in xprop('-id', str(window), 'WM_STATE')


def active_window():
    out = xprop('-root', '_NET_ACTIVE_WINDOW')
    try:
        return int(out.split('#', 1)[1].split(',')[0].strip(), 16)
    except (IndexError, ValueError):
        return None


def geometry(window):
    run = subprocess.run(['xwininfo', '-id', str(window)], capture_output=True, text=True)
    info = {}
    for line in run.stdout.splitlines():
        key, _, value = line.strip().partition(':')
        info[key] = value.strip()
    return info


def screen_size():
    run = subprocess.run(['xwininfo', '-root'], capture_output=True, text=True)
    width = height = 0
    for line in run.stdout.splitlines():
        line = line.strip()
        if line.startswith('Width:'):
            width = int(line.split(':')[1])
        elif line.startswith('Height:'):
            height = int(line.split(':')[1])
    return width, height


class QuellmarEndToEnd(dbusmock.DBusTestCase):
    @classmethod
    def setUpClass(cls):
        # A private system bus: the one the program reaches through DBUS_SYSTEM_BUS_ADDRESS.
        cls.start_system_bus()
        cls.system = cls.get_dbus(system_bus=True)
        cls.session = cls.get_dbus(system_bus=False)

    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix='quellmar-e2e-')
        self.allow_flag = os.path.join(self.work.name, 'allow')
        self.polkit = self.spawn_server(POLKIT, POLKIT_PATH, POLKIT_IFACE, system_bus=True,
                                        stdout=subprocess.DEVNULL)
        mock = dbus.Interface(self.system.get_object(POLKIT, POLKIT_PATH), dbusmock.MOCK_IFACE)
        # An authority new enough to check even root's requests (the machine's tests run as root).
        mock.AddProperty(POLKIT_IFACE, 'BackendVersion', '126')
        mock.AddMethod(POLKIT_IFACE, 'CheckAuthorization', '(sa{sv})sa{ss}us', '(bba{ss})',
                       'import os\nret = (os.path.exists(%r), False, {})' % self.allow_flag)
        mock.AddMethod(POLKIT_IFACE, 'CancelCheckAuthorization', 's', '', '')
        self.mock = mock

        self.write_settings()
        self.write_desktop_entry()
        self.quellmar = subprocess.Popen([QUELLMAR])
        self.logo = None
        self.other = None
        self.addCleanup(self.stop_all)
        wait_for('Quellmar on the session bus', self.quellmar_ready)

    def stop_all(self):
        for process in (self.logo, self.other, self.quellmar):
            if process and process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.polkit.terminate()
        self.polkit.wait()
        self.work.cleanup()

    # ---- fixtures ----
    def write_settings(self):
        folder = os.path.join(os.environ['XDG_CONFIG_HOME'], 'Quellmar')
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, 'protection.json'), 'w') as f:
            json.dump({'version': 1, 'isEnabled': True, 'defaultRule': 'whenYouLeave',
                       'apps': [{'bundleIdentifier': APP_ID, 'displayName': APP_NAME,
                                 'rule': 'whenYouLeave'}]}, f)

    def write_desktop_entry(self):
        folder = os.path.join(os.environ['XDG_DATA_HOME'], 'applications')
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, APP_ID), 'w') as f:
            f.write('[Desktop Entry]\nType=Application\nName=%s\nExec=xlogo\n'
                    'StartupWMClass=XLogo\n' % APP_NAME)

    # ---- observations ----
    def quellmar_ready(self):
        self.assertIsNone(self.quellmar.poll(), 'quellmar ended early')
        try:
            return bool(self.properties().Get(BUS_NAME, 'IsEnabled'))
        except dbus.DBusException:
            return False

    def properties(self):
        return dbus.Interface(self.session.get_object(BUS_NAME, BUS_PATH),
                              dbus.PROPERTIES_IFACE)

    def status(self):
        return str(self.properties().Get(BUS_NAME, 'Status'))

    def logo_windows(self):
        # xlogo does not set _NET_WM_PID; its class is what its desktop entry names.
        return [w for w in client_windows() if '"XLogo"' in xprop('-id', str(w), 'WM_CLASS')]

    def other_windows(self):
        return [w for w in client_windows() if '"XEyes"' in xprop('-id', str(w), 'WM_CLASS')]

    def logo_hidden(self):
        windows = self.logo_windows()
        return bool(windows) and all(is_iconic(w) for w in windows)

    def logo_in_front(self):
        windows = self.logo_windows()
        return bool(windows) and active_window() in windows and not any(
            is_iconic(w) for w in windows)

    def shield_windows(self):
        """Quellmar's viewable windows that cover the whole screen."""
        width, height = screen_size()
        found = []
        for window in windows_of(self.quellmar.pid):
            info = geometry(window)
            if (info.get('Map State') == 'IsViewable' and info.get('Width') == str(width)
                    and info.get('Height') == str(height)):
                found.append(window)
        return found

    def authority_calls(self):
        return [c for c in self.mock.GetCalls() if c[1] == 'CheckAuthorization']

    def screenshot(self, name):
        if ARTIFACTS:
            os.makedirs(ARTIFACTS, exist_ok=True)
            raw = os.path.join(ARTIFACTS, name + '.xwd')
            subprocess.run(['xwd', '-root', '-silent', '-out', raw], check=False)
            converted = subprocess.run([sys.executable, XWD_TO_PNG, raw,
                                        os.path.join(ARTIFACTS, name + '.png')], check=False)
            if converted.returncode == 0:
                os.remove(raw)

    # ---- the scenario ----
    def test_lock_unlock_relock(self):
        self.logo = subprocess.Popen(['xlogo'])
        wait_for('the test app shows a window', self.logo_windows)
        # A protected app that starts is hidden at once, whether or not it reached the front.
        wait_for('the protected app is iconified at launch', self.logo_hidden)

        # Bringing it forward hides it again and puts the shield over the screen; the authority
        # is asked at once and says no.
        self.bring_forward_locked_logo()
        wait_for('the authority is asked', self.authority_calls)
        self.assertIn(APP_NAME + ' needs authentication', self.status())
        self.screenshot('shield')

        # A refused prompt keeps it locked: hidden, shield up, not unlocked. (Held for a while,
        # checked all along, because a wrong unlock would come right after the answer.)
        end = time.monotonic() + 2.0
        while time.monotonic() < end:
            self.assertTrue(self.logo_hidden(), 'a refused prompt unlocked the app')
            self.assertTrue(self.shield_windows(), 'a refused prompt took the shield down')
            time.sleep(0.1)
        self.assertNotIn('unlocked', self.status())

        # The owner authenticates: Return on the shield asks again, and the authority says yes.
        # The request checks even root's authorization (flag 0x2 with user interaction 0x1).
        self.unlock_from_shield()
        self.screenshot('unlocked')

        # Leaving it for another app relocks it (its rule is "when you leave"): coming back
        # hides it behind the shield again, and a refusal keeps it there.
        os.remove(self.allow_flag)
        # xeyes asks for no keyboard input unless told, and window managers do not focus it then.
        self.other = subprocess.Popen(['xeyes', '-xrm', '*input: True'])
        wait_for('the other app shows a window', self.other_windows)
        subprocess.run(['xdotool', 'windowactivate', str(self.other_windows()[0])], check=False)
        wait_for('the other app is in front', lambda: active_window() in self.other_windows())
        calls_before = len(self.authority_calls())
        self.bring_forward_locked_logo()
        wait_for('the authority is asked on return',
                 lambda: len(self.authority_calls()) > calls_before)
        self.assertNotIn('unlocked', self.status())
        self.unlock_from_shield()

        # "Lock All Apps Now" from the command line hides it again; it was in front, so its
        # shield comes back and the prompt is asked for at once, and refused this time.
        os.remove(self.allow_flag)
        calls_before = len(self.authority_calls())
        run = subprocess.run([QUELLMAR, '--lock-all'], capture_output=True, text=True,
                             timeout=30)
        self.assertEqual(run.returncode, 0, run.stderr)
        wait_for('the app is hidden again after --lock-all', self.logo_hidden)
        wait_for('the shield is back', self.shield_windows)
        wait_for('the authority is asked after relocking',
                 lambda: len(self.authority_calls()) > calls_before)
        wait_for('the refusal is shown', lambda: self.logo_hidden() and self.shield_windows())
        self.assertNotIn('unlocked', self.status())

    def bring_forward_locked_logo(self):
        """Activates the locked app as a taskbar click would; it must end hidden, shield up.

        The window manager restores an iconified window a moment before it makes it active, and
        Quellmar can judge the restore before the activation: the app is then hidden again as
        unhidden in the background, without a shield (still locked). A person clicks again; so
        does this test, a few times.
        """
        for _ in range(5):
            subprocess.run(['xdotool', 'windowactivate', str(self.logo_windows()[0])],
                           check=False)
            wait_for('the protected app is iconified', self.logo_hidden)
            try:
                wait_for('the shield covers the screen', self.shield_windows, deadline=3.0)
                return
            except AssertionError:
                continue
        raise AssertionError('the shield never came up for the locked app')

    def unlock_from_shield(self):
        open(self.allow_flag, 'w').close()
        calls_before = len(self.authority_calls())
        shield = self.shield_windows()[0]
        subprocess.run(['xdotool', 'windowactivate', str(shield)], check=False)
        subprocess.run(['xdotool', 'key', '--clearmodifiers', 'Return'], check=False)
        wait_for('the authority is asked again',
                 lambda: len(self.authority_calls()) > calls_before)
        flags = int(self.authority_calls()[-1][2][3])
        self.assertEqual(flags & 0x1, 0x1)
        if os.geteuid() == 0:
            self.assertEqual(flags & 0x2, 0x2)
        wait_for('the app is back in front', self.logo_in_front)
        wait_for('the app is unlocked', lambda: self.status() == APP_NAME + ' is unlocked')
        wait_for('the shield is gone', lambda: not self.shield_windows())

    def test_second_start_and_lock_all_without_quellmar(self):
        # A second start hands over to the first and ends without a second coordinator.
        run = subprocess.run([QUELLMAR], capture_output=True, text=True, timeout=30)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIsNone(self.quellmar.poll())
        self.stop_quellmar()
        # With no Quellmar running, --lock-all says so and fails.
        run = subprocess.run([QUELLMAR, '--lock-all'], capture_output=True, text=True,
                             timeout=30)
        self.assertNotEqual(run.returncode, 0)
        self.assertIn('Quellmar is not running', run.stderr)

    def stop_quellmar(self):
        # The session's signal at logout ends the process as usual, protection or not.
        self.quellmar.send_signal(signal.SIGTERM)
        self.assertEqual(self.quellmar.wait(20), -signal.SIGTERM)


if __name__ == '__main__':
    QUELLMAR = os.path.abspath(sys.argv[1])
    ARTIFACTS = sys.argv[2] if len(sys.argv) > 2 else None
    unittest.main(argv=[sys.argv[0], '-v'])
