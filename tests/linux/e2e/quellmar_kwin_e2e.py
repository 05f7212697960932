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
import subprocess
import sys
import tempfile
import time
import unittest

import dbusmock

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..',
                                'scripts'))
from quellmar_desktop import (KWin, Polkit, Processes, Quellmar, answer_from_flag,  # noqa: E402
                              Installation, private_folders, wait_for, write_desktop_entry,
                              write_protection)

INSTALLED = None
TEST_APP = None
APP = 'org.example.KWinTest'
APP_ID = APP + '.desktop'
APP_NAME = 'KWin Test'
OTHER = 'org.example.KWinOther'
WITNESS_MARK = 'QUELLMAR-WITNESS '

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

def history(kwin):
    """Every picture of the windows the witness took, oldest first."""
    return [json.loads(line) for line in kwin.log_lines(WITNESS_MARK)]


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
        self.servers = Processes()
        self.processes = Processes()
        self.kwin = None
        self.addCleanup(self.stop_all)
        self.polkit = Polkit(self.system, self.servers, answer_from_flag(self.allow_flag))

        env = dict(os.environ, **private_folders(self.work),
                   XDG_DATA_DIRS=INSTALLED.data + ':/usr/share')
        write_protection(env['XDG_CONFIG_HOME'], [(APP_ID, APP_NAME)])
        for app, name in ((APP, APP_NAME), (OTHER, 'Other')):
            write_desktop_entry(env['XDG_DATA_HOME'], app + '.desktop', name,
                                '%s %s' % (TEST_APP, app))
        self.kwin = KWin(self.work, env, self.session)
        self.kwin.load_script('quellmar-e2e-witness', WITNESS)
        wait_for('the witness reports', lambda: history(self.kwin))
        self.wayland_env = self.kwin.session_env(env)
        self.quellmar = Quellmar(self.processes, INSTALLED.program, env=self.wayland_env,
                                 session=self.session, quiet=True)
        self.quellmar.wait_ready()
        # Quellmar's script has said hello once Quellmar's own window is known to be its own.
        wait_for('Quellmar shows its main window', lambda: self.windows_of(self.quellmar.pid))

    def stop_all(self):
        self.processes.stop()
        if self.kwin:
            self.kwin.stop()
        self.servers.stop()
        shutil.rmtree(self.work, ignore_errors=True)

    def another_client(self, app, activate):
        """Another program restores the app's windows (and activates one): a taskbar click."""
        self.kwin.run_once(ACT % {'app': app, 'activate': 'true' if activate else 'false'})

    def windows(self):
        """The witness's latest picture of every window."""
        pictures = history(self.kwin)
        return pictures[-1] if pictures else []

    def windows_of(self, pid):
        return [w for w in self.windows() if w['pid'] == pid]

    def app_windows(self, app=APP):
        return [w for w in self.windows() if w['app'] == app]

    def app_hidden(self):
        windows = self.app_windows()
        return bool(windows) and all(w['minimized'] for w in windows)

    def app_in_front(self):
        windows = self.app_windows()
        return bool(windows) and any(w['active'] for w in windows) and not any(
            w['minimized'] for w in windows)

    def shield_windows(self, snapshot=None):
        """Quellmar's full-screen windows, kept above, covering the whole output."""
        windows = self.windows() if snapshot is None else snapshot
        return [w for w in windows if w['pid'] == self.quellmar.pid
                if w['fullScreen'] and w['keepAbove'] and not w['minimized'] and
                w['x'] <= 0 and w['y'] <= 0 and w['width'] >= 1024 and w['height'] >= 768]

    # ---- Quellmar ----
    def status(self):
        return self.quellmar.status()

    def prompts(self):
        return self.polkit.prompts()

    def hold(self, what, check, seconds=2.0):
        """`check` stays true for a while (a wrong unlock would come right after an answer)."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.assertTrue(check(), what)
            time.sleep(0.1)

    def launch(self, app=APP, windows=1):
        return self.processes.start([TEST_APP, app, str(windows)],
                                    env=dict(self.wayland_env, QT_QPA_PLATFORM='wayland'),
                                    stdout=None)

    # ---- the scenario ----
    def test_locked_on_activation_shield_above_one_prompt_unlock_and_relock(self):
        # The protected app starts in front: the script minimizes it, the shield covers the
        # output, kept above, and the owner is asked once; the yes brings it back, unlocked.
        open(self.allow_flag, 'w').close()
        self.launch()
        wait_for('the app is back in front', self.app_in_front)
        wait_for('the app is unlocked', lambda: self.status() == APP_NAME + ' is unlocked')
        self.assertEqual(len(self.prompts()), 1, 'one activation, one prompt')
        seen = history(self.kwin)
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
        run = subprocess.run([INSTALLED.program, '--lock-all'], env=self.wayland_env, capture_output=True,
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
    INSTALLED = Installation(sys.argv[1], sys.argv[2])
    TEST_APP = sys.argv[3]
    try:
        result = unittest.main(argv=[sys.argv[0], '-v'] + sys.argv[4:], exit=False).result
    finally:
        INSTALLED.remove()
    sys.exit(0 if result.wasSuccessful() else 1)
