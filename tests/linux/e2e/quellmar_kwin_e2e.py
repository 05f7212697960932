#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The installed quellmar in a KDE Plasma Wayland session: kwin_wayland --virtual on a private
session bus, the dbusmock polkit authority on a private system bus.

KWin is watched through a witness script of the test's own that prints every window's state to
KWin's log on each change; another client's actions (activating a window, restoring a minimized
one) are one-shot scripts loaded the same way. The suite of KWin's own views composites with
OpenGL (llvmpipe) and reads what is on screen through KWin's screenshots; it presses keys through
QUELLMAR_FAKE_KEYS (tests/linux/kwin/FakeKeys.cpp) and saves its screenshots to ARTIFACTS.

    quellmar_kwin_e2e.py CMAKE BUILD_DIR TEST_APP X11_TEST_APP [TEST...]
    (environment: QUELLMAR_FAKE_KEYS, QUELLMAR_E2E_ARTIFACTS)
"""

import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import dbus
import dbusmock

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..',
                                'scripts'))
from quellmar_desktop import (KWin, Polkit, Processes, Quellmar, answer_from_flag,  # noqa: E402
                              end, Installation, private_folders, wait_for, write_desktop_entry,
                              write_protection)

INSTALLED = None
TEST_APP = None
X11_APP = None
FAKE_KEYS = os.environ.get('QUELLMAR_FAKE_KEYS')
ARTIFACTS = os.environ.get('QUELLMAR_E2E_ARTIFACTS')
APP = 'org.example.KWinTest'
APP_ID = APP + '.desktop'
APP_NAME = 'KWin Test'
OTHER = 'org.example.KWinOther'
# An X11 app shown through KWin's Xwayland; KWin gives its window no desktop-file name.
X11_ID = 'org.example.X11Notes.desktop'
X11_NAME = 'X11 Notes'
X11_CLASS = ('x11notes', 'X11Notes')
# The names Quellmar loads its script under in KWin (one at a time, the other while replacing
# it), and the one earlier versions used.
QUELLMAR_SCRIPTS = ('io.quellmar.Quellmar.a', 'io.quellmar.Quellmar.b', 'io.quellmar.Quellmar')
# Each app's windows are filled with a colour of its own (tests/linux/kwin/WaylandTestApp.cpp).
COLOURS = {APP: '#e614a0', OTHER: '#30c030'}
WITNESS_MARK = 'QUELLMAR-WITNESS '

WITNESS = r'''
var plasma6 = typeof workspace.windowList === "function";
function all() { return plasma6 ? workspace.windowList() : workspace.clientList(); }
function active() { return plasma6 ? workspace.activeWindow : workspace.activeClient; }
function dump() {
  var a = active();
  var t = Date.now();
  print("QUELLMAR-WITNESS " + JSON.stringify(all().map(function (w) {
    return {id: String(w.internalId), pid: Number(w.pid), app: String(w.desktopFileName),
            cls: String(w.resourceClass),
            minimized: !!w.minimized, keepAbove: !!w.keepAbove, fullScreen: !!w.fullScreen,
            opacity: Number(w.opacity), t: t,
            active: !!a && String(a.internalId) === String(w.internalId),
            x: w.frameGeometry.x, y: w.frameGeometry.y, width: w.frameGeometry.width,
            height: w.frameGeometry.height};
  })));
}
function watch(w) {
  w.minimizedChanged.connect(dump);
  if (w.keepAboveChanged) { w.keepAboveChanged.connect(dump); }
  if (w.frameGeometryChanged) { w.frameGeometryChanged.connect(dump); }
  if (w.opacityChanged) { w.opacityChanged.connect(dump); }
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

# Another app keeps its windows above the others (an on-top video, a sticky note).
KEEP_ABOVE = r'''
var plasma6 = typeof workspace.windowList === "function";
(plasma6 ? workspace.windowList() : workspace.clientList()).forEach(function (w) {
  if (String(w.desktopFileName) === %(app)r) { w.keepAbove = true; }
});
'''


# Another client restores an X11 app's windows (by WM_CLASS, which KWin 5.27 gives in lower case
# and KWin 6 as the client set it) and makes one active.
ACT_X11 = r'''
var plasma6 = typeof workspace.windowList === "function";
var list = (plasma6 ? workspace.windowList() : workspace.clientList()).filter(function (w) {
  return String(w.resourceClass).toLowerCase() === %(cls)r;
});
list.forEach(function (w) { w.minimized = false; });
if (list.length > 0) {
  if (plasma6) { workspace.activeWindow = list[0]; } else { workspace.activeClient = list[0]; }
}
'''


def signals(path):
    """(wall-clock time, text) of each signal dbus-monitor wrote to `path`, oldest first."""
    with open(path, errors='replace') as f:
        blocks = re.split(r'^(?=signal time=)', f.read(), flags=re.M)
    return [(float(m.group(1)), block) for block in blocks
            for m in [re.match(r'signal time=([0-9.]+)', block)] if m]


def history(kwin):
    """Every picture of the windows the witness took, oldest first."""
    return [json.loads(line) for line in kwin.log_lines(WITNESS_MARK)]


class QuellmarOnKWin(dbusmock.DBusTestCase):
    """A private Plasma session with Quellmar in it; the tests are in the classes below."""
    # KWin's own views (and screenshots of them) need OpenGL compositing, which costs time.
    views = False
    # X11 apps run through KWin's Xwayland.
    xwayland = False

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
        write_protection(env['XDG_CONFIG_HOME'], [(APP_ID, APP_NAME), (X11_ID, X11_NAME)])
        for app, name in ((APP, APP_NAME), (OTHER, 'Other')):
            write_desktop_entry(env['XDG_DATA_HOME'], app + '.desktop', name,
                                '%s %s' % (TEST_APP, app))
        write_desktop_entry(env['XDG_DATA_HOME'], X11_ID, X11_NAME,
                            '%s %s %s' % ((X11_APP,) + X11_CLASS), wm_class=X11_CLASS[1])
        self.kwin = KWin(self.work, env, self.session, views=self.views, xwayland=self.xwayland)
        self.kwin.load_script('quellmar-e2e-witness', WITNESS)
        wait_for('the witness reports', lambda: history(self.kwin))
        self.wayland_env = self.kwin.session_env(env)
        self.start_quellmar().wait_ready()
        # Quellmar's script has said hello once Quellmar's own window is known to be its own.
        wait_for('Quellmar shows its main window', lambda: self.windows_of(self.quellmar.pid))

    def start_quellmar(self):
        self.quellmar = Quellmar(self.processes, INSTALLED.program, env=self.wayland_env,
                                 session=self.session, quiet=True)
        return self.quellmar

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

    def other_kept_above(self, snapshot=None):
        windows = [w for w in (self.windows() if snapshot is None else snapshot)
                   if w['app'] == OTHER]
        return bool(windows) and all(w['keepAbove'] for w in windows)

    def app_hidden(self, app=APP):
        windows = self.app_windows(app)
        return bool(windows) and all(w['minimized'] for w in windows)

    def app_in_front(self, app=APP):
        windows = self.app_windows(app)
        return bool(windows) and any(w['active'] for w in windows) and not any(
            w['minimized'] for w in windows)

    def x11_windows(self, snapshot=None):
        # KWin 5.27 gives the class in lower case, KWin 6 as the client set it.
        return [w for w in (self.windows() if snapshot is None else snapshot)
                if w['cls'].lower() == X11_CLASS[1].lower()]

    def shown(self, windows_of, since=0):
        """Whether any picture since `since` showed such a window active and not minimized: a
        window that a script loaded before the witness minimizes in the handler that sees it map
        or become active never is."""
        return any(w['active'] and not w['minimized']
                   for snapshot in history(self.kwin)[since:] for w in windows_of(snapshot))

    def enforcing(self):
        """Quellmar's script in KWin holds Quellmar's list: the status says no more."""
        return not self.status().startswith(('Protection is not working',
                                              'Protection is starting'))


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
                                    env=dict(self.wayland_env, QT_QPA_PLATFORM='wayland',
                                             QUELLMAR_TEST_COLOUR=COLOURS[app]),
                                    stdout=None)


class LockOnKWin(QuellmarOnKWin):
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

        # The other app keeps its window above everything.
        self.kwin.run_once(KEEP_ABOVE % {'app': OTHER})
        wait_for('the other app is kept above', self.other_kept_above)
        mark = len(history(self.kwin))

        # Another client brings it forward: caught, one prompt, and the yes unlocks it again.
        prompts = len(self.prompts())
        self.another_client(APP, activate=True)
        wait_for('the owner is asked again', lambda: len(self.prompts()) > prompts)
        wait_for('the app is back in front', self.app_in_front)
        wait_for('unlocked', lambda: self.status() == APP_NAME + ' is unlocked')
        self.assertEqual(len(self.prompts()), prompts + 1)
        # While the shield was up, nothing of the other app was kept above; once it is gone, the
        # window is kept above again.
        wait_for('the shield is gone', lambda: not self.shield_windows())
        seen = history(self.kwin)[mark:]
        self.assertTrue(any(self.shield_windows(s) for s in seen), 'the shield never came up')
        self.assertFalse([s for s in seen if self.shield_windows(s) and self.other_kept_above(s)],
                         'the other app was kept above with the shield')
        wait_for('the other app is kept above again', self.other_kept_above)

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


# Linux key codes.
KEY_ESC, KEY_TAB, KEY_LEFTALT = 1, 15, 56
# quellmar.js's veil: a window at this opacity or less is veiled.
VEIL = 1 / 1048576


def app_colour(red, green, blue):
    """The app's magenta, also dimmed, blended or scaled down by a view."""
    return red - green > 30 and blue - green > 30


def other_colour(red, green, blue):
    """The other app's green, the same way."""
    return green - red > 30 and green - blue > 30


@unittest.skipUnless(FAKE_KEYS and os.path.exists(FAKE_KEYS),
                     'no program to press keys in KWin (QUELLMAR_FAKE_KEYS)')
class ScriptLifeOnKWin(QuellmarOnKWin):
    """Quellmar's script in KWin through restarts of Quellmar and a script that stops."""

    def test_restart_leaves_no_gap_and_the_new_script_takes_over(self):
        # Quellmar is killed (a crash, or the launch-at-login unit restarting it) and starts
        # again. Its script in KWin keeps the last list until the new one's is in force: a locked
        # app opened right after the restart never shows.
        wait_for('the script enforces', self.enforcing)
        self.quellmar.process.send_signal(signal.SIGKILL)
        self.quellmar.process.wait()
        started = time.monotonic()
        self.start_quellmar().wait_ready()
        # Quellmar has put its new copy in beside the earlier one (or, as it once did, taken the
        # earlier one out at once).
        loaded = self.kwin.scripting().isScriptLoaded
        wait_for('the new copy is loaded', lambda: loaded(QUELLMAR_SCRIPTS[1]) or
                 not loaded(QUELLMAR_SCRIPTS[0]))
        # The witness goes after both copies, so that what it prints is what a handler left:
        # KWin calls scripts in the order they were loaded.
        # The mark is taken first: the new witness reports as it loads, and nothing else may
        # change until the app is launched below.
        mark = len(history(self.kwin))
        self.kwin.scripting().unloadScript('quellmar-e2e-witness')
        self.kwin.load_script('quellmar-e2e-witness-after', WITNESS)
        wait_for('the witness reports again', lambda: len(history(self.kwin)) > mark)
        self.launch()
        wait_for('the app shows a window', self.app_windows)
        wait_for('the app is minimized', self.app_hidden)
        wait_for('the new script enforces', self.enforcing)
        print('\nfigure: the restarted Quellmar\'s own script enforced %.0f ms after its start'
              % ((time.monotonic() - started) * 1000), file=sys.stderr)
        self.assertFalse(self.shown(lambda snapshot: [w for w in snapshot if w['app'] == APP],
                                    mark), 'the locked app was shown after the restart')

        # The earlier script is gone once the new one took over: the owner's yes sticks.
        open(self.allow_flag, 'w').close()
        self.another_client(APP, activate=True)
        wait_for('the app is back in front', self.app_in_front)
        self.hold('the unlocked app stays in front', self.app_in_front)

    def test_a_stopped_script_is_noticed_and_loaded_again(self):
        wait_for('the script enforces', self.enforcing)
        changes = os.path.join(self.work, 'status-changes')
        with open(changes, 'w') as out:
            self.processes.start(['dbus-monitor', '--session',
                                  "type='signal',path='/io/quellmar/Quellmar',"
                                  "member='PropertiesChanged'"],
                                 env=os.environ, quiet=False, stdout=out,
                                 stderr=subprocess.DEVNULL)
        wait_for('the monitor listens', lambda: os.path.getsize(changes) > 0)
        # Someone takes Quellmar's script out of KWin.
        stopped = time.time()
        for name in QUELLMAR_SCRIPTS:
            self.kwin.scripting().unloadScript(name)
        noticed = wait_for('the status says the script is not running', lambda: next(
            (at for at, text in signals(changes) if 'not working' in text), None))
        print('\nfigure: a stopped script changed the status after %.0f ms'
              % ((noticed - stopped) * 1000), file=sys.stderr)
        wait_for('the script is loaded again and enforces', self.enforcing)
        self.launch()
        wait_for('the app is minimized by the new script', self.app_hidden)


class X11AppsOnKWin(QuellmarOnKWin):
    """X11 apps through KWin's Xwayland: KWin gives their windows no desktop-file name."""
    xwayland = True

    def test_x11_app_is_minimized_in_the_handler_and_stays_in_front_once_unlocked(self):
        wait_for('the script enforces', self.enforcing)
        x11_env = dict(self.wayland_env)
        for pid_hint in ('with _NET_WM_PID', 'without _NET_WM_PID'):
            with self.subTest(pid_hint):
                mark = len(history(self.kwin))
                args = [X11_APP, *X11_CLASS] + ([] if pid_hint.startswith('with ') else
                                                ['--no-pid'])
                app = self.processes.start(args, env=x11_env)
                wait_for('the X11 app shows a window', self.x11_windows)
                wait_for('it is minimized', lambda: all(w['minimized']
                                                        for w in self.x11_windows()))
                self.assertFalse(self.shown(self.x11_windows, mark), 'the locked X11 app showed')

                # The owner's yes brings it back, and it stays.
                open(self.allow_flag, 'w').close()
                prompts = len(self.prompts())
                self.kwin.run_once(ACT_X11 % {'cls': X11_CLASS[1].lower()})
                wait_for('the owner is asked', lambda: len(self.prompts()) > prompts)
                in_front = lambda: any(w['active'] and not w['minimized']  # noqa: E731
                                       for w in self.x11_windows())
                wait_for('the X11 app is back in front', in_front)
                self.hold('the unlocked X11 app stays in front', in_front)
                self.assertEqual(self.status(), X11_NAME + ' is unlocked')
                os.remove(self.allow_flag)
                app.kill()
                app.wait()
                wait_for('its window is gone', lambda: not self.x11_windows())
                # Its unlock ends with its process, and the status says so.
                wait_for('the unlock ends with the app', lambda: 'unlocked' not in self.status())


class KWinViewsOfALockedApp(QuellmarOnKWin):
    """KWin's own views draw every window, minimized ones too, from its last frame: a locked app's
    windows are veiled there, from the handler that minimizes them until it is unlocked. Both
    kinds of window a Plasma Wayland session has: a native Wayland one, and an X11 one through
    KWin's Xwayland."""
    views = True
    xwayland = True

    def setUp(self):
        super().setUp()
        # KWin 6's virtual output composites with OpenGL only on a GPU's render node; without
        # one it has no effects and no screenshots. Its views are then checked on X11
        # (e2e.quellmar_kwin_x11), where it composites with OpenGL on Xvfb.
        compositing = self.kwin.compositing_type()
        if compositing not in ('gl2', 'gles') and not glob.glob('/dev/dri/renderD*'):
            version = self.kwin.version()
            if version >= (6,):
                print('KWin %s composites with %s here: no render node, so none of its views' %
                      ('.'.join(map(str, version)), compositing), file=sys.stderr)
                self.skipTest('KWin 6 without a render node has no views to look at')
        self.keys = self.kwin.keys(FAKE_KEYS)
        self.addCleanup(self.keys.close)

    # ---- the two kinds of window: what starts the app, finds its windows, brings it forward ----
    def kinds(self):
        """Per kind of window: its app's name in the status, a function that starts the app (and
        answers its process), one that answers its windows in a snapshot (the latest without
        one), what another client does to bring it forward (a taskbar click), and whether the
        app is brought forward that way once it maps (an X11 window through Xwayland does not
        ask for the focus as a Wayland one does; it is minimized as it maps)."""
        return [
            ('X11 window', X11_NAME, self.launch_x11, self.x11_windows,
             lambda: self.kwin.run_once(ACT_X11 % {'cls': X11_CLASS[1].lower()}), True),
            ('Wayland window', APP_NAME, self.launch,
             lambda snapshot=None: [w for w in (self.windows() if snapshot is None else snapshot)
                                    if w['app'] == APP],
             lambda: self.another_client(APP, activate=True), False),
        ]

    def launch_x11(self):
        # In the same colour as the Wayland app: one kind is looked at at a time.
        return self.processes.start([X11_APP, *X11_CLASS],
                                    env=dict(self.wayland_env, QUELLMAR_TEST_COLOUR=COLOURS[APP]))

    def app_veiled(self, windows_of=None):
        windows = (windows_of or self.app_windows)()
        return bool(windows) and all(w['minimized'] and w['opacity'] <= VEIL for w in windows)

    def tap(self, code):
        self.keys.press(code)
        self.keys.release(code)

    def back_to_desktop(self, desktop):
        self.tap(KEY_ESC)
        wait_for('the view is closed', lambda: desktop.changed(self.kwin.screenshot()) < 0.005)

    def look_at_every_view(self, phase, windows_of):
        """Opens each of KWin's views in turn, as a person would, and answers, per view, the
        largest count of the app's pixels in any screenshot taken while it opened, the count of
        them once it settled (what the view itself draws: the first screenshots may still show
        the desktop behind it) and the other app's pixels once it settled."""
        time.sleep(0.5)
        desktop = self.kwin.screenshot()
        window_view = dbus.Interface(
            self.session.get_object('org.kde.KWin', '/org/kde/KWin/Effect/WindowView1'),
            'org.kde.KWin.Effect.WindowView1')
        app_ids = [w['id'] for w in windows_of()]
        views = [
            ('overview', lambda: self.kwin.invoke_shortcut('Overview')),
            ('present-windows', lambda: self.kwin.invoke_shortcut('ExposeAll')),
            # What the task manager's "show windows of this app" asks for: the app's alone.
            ('present-windows-of-the-app', lambda: window_view.activate(app_ids)),
            ('desktop-grid',
             lambda: self.kwin.invoke_shortcut(self.kwin.desktop_grid_shortcut())),
        ]
        seen = {}
        for name, open_view in views:
            shots = []
            open_view()
            last = self.kwin.settle(name + ' opens', desktop, shots)
            if ARTIFACTS:
                last.save(os.path.join(ARTIFACTS, 'kwin-%s-%s.png' % (phase, name)))
            seen[name] = (max(s.count_areas(app_colour) for s in shots), last.count_areas(app_colour),
                          last.count(other_colour))
            self.back_to_desktop(desktop)

        # Alt+Tab, walked through every window it lists (the selected one is also drawn full
        # size behind the switcher), then left with Escape so that nothing is activated.
        shots, settled = [], []
        self.keys.press(KEY_LEFTALT)
        before = desktop
        for step in range(3):
            self.tap(KEY_TAB)
            before = self.kwin.settle('Alt+Tab step %d' % (step + 1), before, shots)
            settled.append(before)
            if ARTIFACTS:
                before.save(os.path.join(ARTIFACTS, 'kwin-%s-alt-tab-%d.png' % (phase, step + 1)))
        self.tap(KEY_ESC)
        self.keys.release(KEY_LEFTALT)
        wait_for('the switcher is closed', lambda: desktop.changed(self.kwin.screenshot()) < 0.005)
        seen['alt-tab'] = (max(s.count_areas(app_colour) for s in shots),
                           max(s.count_areas(app_colour) for s in settled),
                           max(s.count(other_colour) for s in settled))
        for name, (app, drawn, other) in seen.items():
            print('KWin %s, app %s: %d of its pixels (%d once settled), %d of the other app\'s' %
                  (name, phase, app, drawn, other), file=sys.stderr)
        return seen

    def look_unlocked_then_locked(self, kind, name, launch, windows_of, bring_forward, clicked):
        """Every view with the app of this kind unlocked (control: they draw it), then locked
        (none of it), then unlocked again: the veil is lifted to the opacity it had."""
        # Screenshots are named by it; the KWin on X11 suite's are kwin-x11-*.
        phase = 'xwayland' if kind == 'X11 window' else 'wayland'
        in_front = lambda: bool(windows_of()) and any(  # noqa: E731
            w['active'] for w in windows_of()) and not any(
            w['minimized'] for w in windows_of())
        # Control: the app unlocked with the owner's yes and in front; every view draws it.
        open(self.allow_flag, 'w').close()
        app = launch()
        try:
            if clicked:
                wait_for('the app is minimized as it maps', lambda: bool(windows_of()) and all(
                    w['minimized'] for w in windows_of()))
                bring_forward()
            wait_for('the app is unlocked', lambda: self.status() == name + ' is unlocked')
            wait_for('the app is back in front', in_front)
            wait_for('the shield is gone', lambda: not self.shield_windows())
            for view, (_, drawn, _) in self.look_at_every_view(
                    phase + '-unlocked', windows_of).items():
                self.assertGreater(drawn, 2000, view + ' draws the unlocked app')
            self.assertEqual(self.status(), name + ' is unlocked', 'looking locked nothing')
            opacity = [w['opacity'] for w in windows_of()]

            # Leaving it for another app locks it: veiled in the handler that minimizes it.
            os.remove(self.allow_flag)
            mark = len(history(self.kwin))
            if not self.app_windows(OTHER):
                self.launch(OTHER)
                wait_for('the other app shows a window', lambda: self.app_windows(OTHER))
            self.another_client(OTHER, activate=True)
            wait_for('the app is veiled and minimized', lambda: self.app_veiled(windows_of))
            seen = history(self.kwin)[mark:]
            left = next(s for s in seen if any(w['app'] == OTHER and w['active'] for w in s))
            veiled = next(s for s in seen if windows_of(s) and all(
                w['opacity'] <= VEIL for w in windows_of(s)))
            minimized = next(s for s in seen if any(w['minimized'] for w in windows_of(s)))
            print('KWin, %s: the veil was on %d ms after the other app took the focus; the '
                  'app was minimized %d ms after' % (kind, veiled[0]['t'] - left[0]['t'],
                                                     minimized[0]['t'] - left[0]['t']),
                  file=sys.stderr)
            self.assertLessEqual(seen.index(veiled), seen.index(minimized),
                                 'the veil came after the minimize')

            for view, (pixels, _, other) in self.look_at_every_view(
                    phase + '-locked', windows_of).items():
                self.assertEqual(pixels, 0, view + ' draws the locked app')
                if view != 'present-windows-of-the-app':
                    self.assertGreater(other, 2000, view + ' draws the other app')
            self.assertTrue(self.app_veiled(windows_of))

            # Unlocked again (a taskbar click, the owner's yes): the opacity it had is back.
            open(self.allow_flag, 'w').close()
            prompts = len(self.prompts())
            bring_forward()
            wait_for('the owner is asked', lambda: len(self.prompts()) > prompts)
            wait_for('the app is back in front', in_front)
            wait_for('the veil is lifted',
                     lambda: [w['opacity'] for w in windows_of()] == opacity)
            os.remove(self.allow_flag)
        finally:
            if kind == 'X11 window':
                # The next kind is looked at alone, whatever happened to this one.
                app.kill()
                app.wait()
                wait_for('its window is gone', lambda: not windows_of())
                wait_for('the unlock ends with the app',
                         lambda: 'unlocked' not in self.status())

    def test_every_view_draws_a_locked_app_veiled_until_it_is_unlocked(self):
        for kind, *how in self.kinds():
            with self.subTest(kind):
                self.look_unlocked_then_locked(kind, *how)
        opacity = [w['opacity'] for w in self.app_windows()]

        # The Wayland app locked once more, and Quellmar is stopped (as at logout, or a crash):
        # its script stays in KWin with the last list, so the app stays minimized and veiled.
        self.another_client(OTHER, activate=True)
        wait_for('the app is veiled again', self.app_veiled)
        end(self.quellmar.process)
        self.another_client(APP, activate=True)
        self.hold('without Quellmar, still minimized and veiled', self.app_veiled, 1.0)

        # A new Quellmar's script takes the veil over; the owner's yes lifts it, to the opacity
        # the window had before the first veil.
        open(self.allow_flag, 'w').close()
        self.quellmar = Quellmar(self.processes, INSTALLED.program, env=self.wayland_env,
                                 session=self.session, quiet=True)
        self.quellmar.wait_ready()
        started = time.monotonic()
        # Its script is running once KWin enforces its list (a script KWin would not load in
        # place of the old one is loaded again when the bridge finds it silent).
        wait_for('the new script enforces', lambda: self.status() == 'Protection is on',
                 deadline=45)
        print('KWin: the new script enforced %.1f s after Quellmar answered' %
              (time.monotonic() - started), file=sys.stderr)
        self.assertTrue(self.app_veiled())
        prompts = len(self.prompts())
        self.another_client(APP, activate=True)
        wait_for('the owner is asked', lambda: len(self.prompts()) > prompts)
        wait_for('the app is back in front', self.app_in_front)
        self.assertEqual([w['opacity'] for w in self.app_windows()], opacity)


if __name__ == '__main__':
    INSTALLED = Installation(sys.argv[1], sys.argv[2])
    TEST_APP = sys.argv[3]
    X11_APP = sys.argv[4]
    if ARTIFACTS:
        os.makedirs(ARTIFACTS, exist_ok=True)
    try:
        result = unittest.main(argv=[sys.argv[0], '-v'] + sys.argv[5:], exit=False).result
    finally:
        INSTALLED.remove()
    sys.exit(0 if result.wasSuccessful() else 1)
