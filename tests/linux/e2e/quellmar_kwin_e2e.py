#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The installed quellmar in a KDE Plasma Wayland session: kwin_wayland --virtual on a private
session bus, the dbusmock polkit authority on a private system bus.

KWin is watched through a witness script of the test's own that prints every window's state to
KWin's log on each change (no screenshots exist under --virtual); another client's actions
(activating a window, restoring a minimized one) are one-shot scripts loaded the same way.

    quellmar_kwin_e2e.py CMAKE BUILD_DIR TEST_APP [TEST...]
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import dbus
import dbusmock

QUELLMAR = None
INSTALLED_DATA = None
TEST_APP = None
APP = 'org.example.KWinTest'
APP_ID = APP + '.desktop'
APP_NAME = 'KWin Test'
OTHER = 'org.example.KWinOther'
POLKIT = 'org.freedesktop.PolicyKit1'
POLKIT_PATH = '/org/freedesktop/PolicyKit1/Authority'
POLKIT_IFACE = 'org.freedesktop.PolicyKit1.Authority'
BUS_NAME = 'io.quellmar.Quellmar'
BUS_PATH = '/io/quellmar/Quellmar'
SOCKET = 'wayland-quellmar-e2e'
DEADLINE = 20.0

WITNESS = r'''
var plasma6 = typeof workspace.windowList === "function";
function all() { return plasma6 ? workspace.windowList() : workspace.clientList(); }
function active() { return plasma6 ? workspace.activeWindow : workspace.activeClient; }
function dump() {
  var a = active();
  print("QUELLMAR-WITNESS " + JSON.stringify(all().map(function (w) {
    return {id: String(w.internalId), pid: Number(w.pid), app: String(w.desktopFileName),
            minimized: !!w.minimized, keepAbove: !!w.keepAbove, fullScreen: !!w.fullScreen,
            active: !!a && String(a.internalId) === String(w.internalId),
            x: w.frameGeometry.x, y: w.frameGeometry.y, width: w.frameGeometry.width,
            height: w.frameGeometry.height};
  })));
}
function watch(w) {
  w.minimizedChanged.connect(dump);
  if (w.keepAboveChanged) { w.keepAboveChanged.connect(dump); }
  if (w.frameGeometryChanged) { w.frameGeometryChanged.connect(dump); }
}
(plasma6 ? workspace.windowAdded : workspace.clientAdded).connect(function (w) { watch(w); dump(); });
(plasma6 ? workspace.windowRemoved : workspace.clientRemoved).connect(dump);
(plasma6 ? workspace.windowActivated : workspace.clientActivated).connect(dump);
all().forEach(watch);
dump();
'''

# What another client does to an app's windows: restore them, and possibly make one active.
ACT = r'''
var plasma6 = typeof workspace.windowList === "function";
var list = (plasma6 ? workspace.windowList() : workspace.clientList()).filter(function (w) {
  return String(w.desktopFileName) === %(app)r;
});
list.forEach(function (w) { w.minimized = false; });
if (%(activate)s && list.length > 0) {
  if (plasma6) { workspace.activeWindow = list[0]; } else { workspace.activeClient = list[0]; }
}
'''


def wait_for(what, check, deadline=DEADLINE):
    end = time.monotonic() + deadline
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError('timed out waiting for: ' + what)
        time.sleep(0.05)


class KWin:
    """kwin_wayland --virtual, run from a copy (the installed binary's file capability is refused
    in containers); its QPA plugin insists that the program be named kwin_wayland."""

    def __init__(self, work, env):
        folder = os.path.join(work, 'kwin-bin')
        os.makedirs(folder)
        binary = os.path.join(folder, 'kwin_wayland')
        shutil.copyfile('/usr/bin/kwin_wayland', binary)
        os.chmod(binary, 0o755)
        env = dict(env, QT_LOGGING_RULES='kwin_scripting.debug=true;js.debug=true')
        self.log_path = os.path.join(work, 'kwin.log')
        self.log = open(self.log_path, 'w')
        self.process = subprocess.Popen([binary, '--virtual', '--socket', SOCKET,
                                         '--width', '1024', '--height', '768'],
                                        env=env, stdout=self.log, stderr=subprocess.STDOUT)
        self.scripts = 0

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()

    def history(self):
        """Every picture of the windows the witness took, oldest first."""
        pictures = []
        with open(self.log_path, errors='replace') as f:
            for line in f:
                if 'QUELLMAR-WITNESS ' in line:
                    pictures.append(json.loads(line.split('QUELLMAR-WITNESS ', 1)[1]))
        return pictures

    def windows(self):
        """The witness's latest picture of every window."""
        pictures = self.history()
        return pictures[-1] if pictures else []


class QuellmarOnKWin(dbusmock.DBusTestCase):
    @classmethod
    def setUpClass(cls):
        cls.start_system_bus()
        cls.start_session_bus()
        cls.system = cls.get_dbus(system_bus=True)
        cls.session = cls.get_dbus(system_bus=False)

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix='quellmar-kwin-e2e-')
        self.allow_flag = os.path.join(self.work, 'allow')
        self.polkit = self.spawn_server(POLKIT, POLKIT_PATH, POLKIT_IFACE, system_bus=True,
                                        stdout=subprocess.DEVNULL)
        self.mock = dbus.Interface(self.system.get_object(POLKIT, POLKIT_PATH), dbusmock.MOCK_IFACE)
        self.mock.AddProperty(POLKIT_IFACE, 'BackendVersion', '126')
        self.mock.AddMethod(POLKIT_IFACE, 'CheckAuthorization', '(sa{sv})sa{ss}us', '(bba{ss})',
                            'import os\nret = (os.path.exists(%r), False, {})' % self.allow_flag)
        self.mock.AddMethod(POLKIT_IFACE, 'CancelCheckAuthorization', 's', '', '')

        env = dict(os.environ)
        for name in ('DISPLAY', 'QT_QPA_PLATFORM'):
            env.pop(name, None)
        runtime = os.path.join(self.work, 'runtime')
        os.makedirs(runtime, mode=0o700)
        env.update(HOME=os.path.join(self.work, 'home'),
                   XDG_CONFIG_HOME=os.path.join(self.work, 'config'),
                   XDG_DATA_HOME=os.path.join(self.work, 'data'),
                   XDG_CACHE_HOME=os.path.join(self.work, 'cache'),
                   XDG_RUNTIME_DIR=runtime,
                   XDG_DATA_DIRS=INSTALLED_DATA + ':/usr/share')
        self.env = env
        self.processes = []
        self.addCleanup(self.stop_all)
        self.write_settings()
        self.kwin = KWin(self.work, env)
        wait_for('KWin on the session bus', lambda: self.session.name_has_owner('org.kde.KWin'))
        wait_for('KWin offers scripting', self.scripting_ready)
        self.load_script('quellmar-e2e-witness', WITNESS)
        wait_for('the witness reports', self.kwin.history)
        wayland = dict(env, XDG_SESSION_TYPE='wayland', XDG_CURRENT_DESKTOP='KDE',
                       WAYLAND_DISPLAY=SOCKET)
        self.wayland_env = wayland
        self.quellmar = self.start([QUELLMAR], wayland)
        wait_for('Quellmar on the session bus', self.quellmar_ready)
        # Quellmar's script has said hello once Quellmar's own window is known to be its own.
        wait_for('Quellmar shows its main window', lambda: self.windows_of(self.quellmar.pid))

    def start(self, command, env):
        process = subprocess.Popen(command, env=env, stderr=subprocess.DEVNULL)
        self.processes.append(process)
        return process

    def stop_all(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.kwin.stop()
        self.polkit.terminate()
        self.polkit.wait()
        shutil.rmtree(self.work, ignore_errors=True)

    def write_settings(self):
        folder = os.path.join(self.env['XDG_CONFIG_HOME'], 'Quellmar')
        os.makedirs(folder)
        with open(os.path.join(folder, 'protection.json'), 'w') as f:
            json.dump({'version': 1, 'isEnabled': True, 'defaultRule': 'whenYouLeave',
                       'apps': [{'bundleIdentifier': APP_ID, 'displayName': APP_NAME,
                                 'rule': 'whenYouLeave'}]}, f)
        applications = os.path.join(self.env['XDG_DATA_HOME'], 'applications')
        os.makedirs(applications)
        for app, name in ((APP, APP_NAME), (OTHER, 'Other')):
            with open(os.path.join(applications, app + '.desktop'), 'w') as f:
                f.write('[Desktop Entry]\nType=Application\nName=%s\nExec=%s %s\n'
                        % (name, TEST_APP, app))

    # ---- KWin ----
    def scripting_ready(self):
        try:
            scripting = dbus.Interface(self.session.get_object('org.kde.KWin', '/Scripting'),
                                       'org.kde.kwin.Scripting')
            scripting.isScriptLoaded('quellmar-e2e-none')
            return True
        except dbus.DBusException:
            return False

    def load_script(self, name, source):
        path = os.path.join(self.work, name + '.js')
        with open(path, 'w') as f:
            f.write(source)
        scripting = dbus.Interface(self.session.get_object('org.kde.KWin', '/Scripting'),
                                   'org.kde.kwin.Scripting')
        scripting.unloadScript(name)
        # Overloaded on 5.27: the (ss) form names the plugin.
        scripting.loadScript(path, name, signature='ss')
        scripting.start()

    def another_client(self, app, activate):
        """Another program restores the app's windows (and activates one): a taskbar click."""
        self.kwin.scripts += 1
        self.load_script('quellmar-e2e-act-%d' % self.kwin.scripts,
                         ACT % {'app': app, 'activate': 'true' if activate else 'false'})

    def windows_of(self, pid):
        return [w for w in self.kwin.windows() if w['pid'] == pid]

    def app_windows(self, app=APP):
        return [w for w in self.kwin.windows() if w['app'] == app]

    def app_hidden(self):
        windows = self.app_windows()
        return bool(windows) and all(w['minimized'] for w in windows)

    def app_in_front(self):
        windows = self.app_windows()
        return bool(windows) and any(w['active'] for w in windows) and not any(
            w['minimized'] for w in windows)

    def shield_windows(self, snapshot=None):
        """Quellmar's full-screen windows, kept above, covering the whole output."""
        windows = self.kwin.windows() if snapshot is None else snapshot
        return [w for w in windows if w['pid'] == self.quellmar.pid
                if w['fullScreen'] and w['keepAbove'] and not w['minimized'] and
                w['x'] <= 0 and w['y'] <= 0 and w['width'] >= 1024 and w['height'] >= 768]

    # ---- Quellmar ----
    def quellmar_ready(self):
        self.assertIsNone(self.quellmar.poll(), 'quellmar ended early')
        try:
            return bool(self.properties().Get(BUS_NAME, 'IsEnabled'))
        except dbus.DBusException:
            return False

    def properties(self):
        return dbus.Interface(self.session.get_object(BUS_NAME, BUS_PATH), dbus.PROPERTIES_IFACE)

    def status(self):
        return str(self.properties().Get(BUS_NAME, 'Status'))

    def prompts(self):
        return [c for c in self.mock.GetCalls() if c[1] == 'CheckAuthorization']

    def hold(self, what, check, seconds=2.0):
        """`check` stays true for a while (a wrong unlock would come right after an answer)."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.assertTrue(check(), what)
            time.sleep(0.1)

    def launch(self, app=APP, windows=1):
        return self.start([TEST_APP, app, str(windows)], dict(self.wayland_env, QT_QPA_PLATFORM='wayland'))

    # ---- the scenario ----
    def test_locked_on_activation_shield_above_one_prompt_unlock_and_relock(self):
        # The protected app starts in front: the script minimizes it, the shield covers the
        # output, kept above, and the owner is asked once; the yes brings it back, unlocked.
        open(self.allow_flag, 'w').close()
        self.launch()
        wait_for('the app is back in front', self.app_in_front)
        wait_for('the app is unlocked', lambda: self.status() == APP_NAME + ' is unlocked')
        self.assertEqual(len(self.prompts()), 1, 'one activation, one prompt')
        seen = self.kwin.history()
        self.assertTrue(any(any(w['app'] == APP and w['minimized'] for w in snapshot) and
                            len(self.shield_windows(snapshot)) == 1 for snapshot in seen),
                        'the app was never minimized behind one shield')
        wait_for('the shield is gone', lambda: not self.shield_windows())

        # Leaving it for another app relocks it.
        self.launch(OTHER)
        wait_for('the other app shows a window', lambda: self.app_windows(OTHER))
        self.another_client(OTHER, activate=True)
        wait_for('the app is minimized when left', self.app_hidden)
        wait_for('the unlock is gone', lambda: 'unlocked' not in self.status())

        # Another client brings it forward: caught, one prompt, and the yes unlocks it again.
        prompts = len(self.prompts())
        self.another_client(APP, activate=True)
        wait_for('the owner is asked again', lambda: len(self.prompts()) > prompts)
        wait_for('the app is back in front', self.app_in_front)
        wait_for('unlocked', lambda: self.status() == APP_NAME + ' is unlocked')
        self.assertEqual(len(self.prompts()), prompts + 1)

        # --lock-all relocks it at once: minimized behind the shield, asked once, refused.
        os.remove(self.allow_flag)
        prompts = len(self.prompts())
        run = subprocess.run([QUELLMAR, '--lock-all'], env=self.wayland_env, capture_output=True,
                             text=True, timeout=30)
        self.assertEqual(run.returncode, 0, run.stderr)
        wait_for('the app is minimized after --lock-all', self.app_hidden)
        wait_for('the shield is back', lambda: len(self.shield_windows()) == 1)
        wait_for('the owner is asked', lambda: len(self.prompts()) > prompts)
        self.hold('a refused prompt keeps it minimized behind the shield',
                  lambda: self.app_hidden() and self.shield_windows())
        self.assertEqual(len(self.prompts()), prompts + 1)
        self.assertNotIn('unlocked', self.status())

        # A second process of the locked app: its windows are minimized as they map.
        second = self.launch(windows=2)
        wait_for('its windows show', lambda: len(self.windows_of(second.pid)) == 2)
        wait_for('both are minimized',
                 lambda: all(w['minimized'] for w in self.windows_of(second.pid)))

        # Another client restores the locked app's windows: undone at once.
        self.another_client(APP, activate=False)
        self.hold('a restore by another client is undone', self.app_hidden, 1.0)
        self.assertNotIn('unlocked', self.status())


if __name__ == '__main__':
    root = tempfile.mkdtemp(prefix='quellmar-kwin-e2e-install-')
    subprocess.run([sys.argv[1], '--install', sys.argv[2], '--prefix', '/usr/local'],
                   env=dict(os.environ, DESTDIR=root), check=True, stdout=subprocess.DEVNULL)
    QUELLMAR = os.path.join(root, 'usr', 'local', 'bin', 'quellmar')
    INSTALLED_DATA = os.path.join(root, 'usr', 'local', 'share')
    TEST_APP = sys.argv[3]
    try:
        result = unittest.main(argv=[sys.argv[0], '-v'] + sys.argv[4:], exit=False).result
    finally:
        shutil.rmtree(root, ignore_errors=True)
    sys.exit(0 if result.wasSuccessful() else 1)
