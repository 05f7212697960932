#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The installed quellmar in a KDE Plasma X11 session: kwin_x11 compositing with OpenGL
(llvmpipe) on its own Xvfb, on a private session bus, the dbusmock polkit authority on a private
system bus. Quellmar runs its X11 backend there and loads its KWin script only to veil locked
windows in KWin's own views (Overview, Present Windows, Desktop Grid, the Alt+Tab switcher),
which draw every window, iconified ones too.

The witness script and the colour tests are those of the Wayland suite (quellmar_kwin_e2e.py);
keys go through the X server (xdotool). Screenshots are saved to QUELLMAR_E2E_ARTIFACTS.

    quellmar_kwin_x11_e2e.py CMAKE BUILD_DIR X11_TEST_APP [TEST...]
"""

import os
import shutil
import sys
import tempfile
import time
import unittest

import dbus
import dbusmock

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..',
                                'scripts'))
from quellmar_desktop import (KWinX11, Polkit, Processes, Quellmar,  # noqa: E402
                              answer_from_flag, Installation, private_folders, wait_for,
                              write_desktop_entry, write_protection)
from quellmar_kwin_e2e import (ACT_X11, VEIL, WITNESS, app_colour, history,  # noqa: E402
                               other_colour)

INSTALLED = None
X11_APP = None
ARTIFACTS = os.environ.get('QUELLMAR_E2E_ARTIFACTS')
# The protected app: a bare X11 window, which KWin gives no desktop-file name; without
# _NET_WM_PID KWin knows no process for it either. Only Quellmar's X11 backend knows it, by its
# WM_CLASS and the X server's word on its process.
APP_ID = 'org.example.X11Notes.desktop'
APP_NAME = 'X11 Notes'
APP_CLASS = ('x11notes', 'X11Notes')
OTHER_CLASS = ('x11other', 'X11Other')
COLOURS = {APP_CLASS: '#e614a0', OTHER_CLASS: '#30c030'}


class KWinX11ViewsOfALockedApp(dbusmock.DBusTestCase):
    """KWin's views on X11 draw a locked app's windows veiled, from the moment Quellmar's X11
    backend hides them until the owner unlocks the app."""

    @classmethod
    def setUpClass(cls):
        cls.start_system_bus()
        cls.start_session_bus()
        cls.system = cls.get_dbus(system_bus=True)
        cls.session = cls.get_dbus(system_bus=False)

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix='quellmar-kwin-x11-e2e-')
        self.allow_flag = os.path.join(self.work, 'allow')
        self.servers = Processes()
        self.processes = Processes()
        self.kwin = None
        self.addCleanup(self.stop_all)
        self.polkit = Polkit(self.system, self.servers, answer_from_flag(self.allow_flag))
        env = dict(os.environ, **private_folders(self.work),
                   XDG_DATA_DIRS=INSTALLED.data + ':/usr/share')
        write_protection(env['XDG_CONFIG_HOME'], [(APP_ID, APP_NAME)])
        write_desktop_entry(env['XDG_DATA_HOME'], APP_ID, APP_NAME,
                            '%s %s %s' % ((X11_APP,) + APP_CLASS), wm_class=APP_CLASS[1])
        self.kwin = KWinX11(self.work, env, self.session)
        self.kwin.load_script('quellmar-e2e-witness', WITNESS)
        wait_for('the witness reports', lambda: history(self.kwin))
        self.env = self.kwin.session_env(env)
        self.quellmar = Quellmar(self.processes, INSTALLED.program, env=self.env,
                                 session=self.session, quiet=True)
        self.quellmar.wait_ready()
        # Its script in KWin holds the list: the status claims the views too.
        wait_for('protection is on, KWin\'s views too',
                 lambda: self.quellmar.status() == 'Protection is on')

    def stop_all(self):
        self.processes.stop()
        if self.kwin:
            self.kwin.stop()
        self.servers.stop()
        shutil.rmtree(self.work, ignore_errors=True)

    # ---- what KWin has ----
    def windows(self):
        pictures = history(self.kwin)
        return pictures[-1] if pictures else []

    def windows_of(self, wm_class, snapshot=None):
        return [w for w in (self.windows() if snapshot is None else snapshot)
                if w['cls'].lower() == wm_class[1].lower()]

    def in_front(self, wm_class):
        windows = self.windows_of(wm_class)
        return bool(windows) and any(w['active'] for w in windows) and not any(
            w['minimized'] for w in windows)

    def veiled(self):
        windows = self.windows_of(APP_CLASS)
        return bool(windows) and all(w['minimized'] and w['opacity'] <= VEIL for w in windows)

    def shield_up(self):
        return any(w['pid'] == self.quellmar.pid and w['fullScreen'] and not w['minimized']
                   for w in self.windows())

    def launch(self, wm_class, pid=True):
        # The X11 backend knows an app by its program too, a copy of it by its bytes: the other
        # app runs from a copy with a byte more (after the ELF image, so it runs the same), or it
        # would be the protected app.
        program = X11_APP
        if wm_class != APP_CLASS:
            program = os.path.join(self.work, 'x11-other-app')
            shutil.copy(X11_APP, program)
            with open(program, 'ab') as f:
                f.write(b'\0')
        return self.processes.start([program, *wm_class] + ([] if pid else ['--no-pid']),
                                    env=dict(self.env, QUELLMAR_TEST_COLOUR=COLOURS[wm_class]))

    # ---- looking at KWin's views ----
    def closed(self, desktop):
        wait_for('the view is closed', lambda: desktop.changed(self.kwin.screenshot()) < 0.005)

    def look_at_every_view(self, phase):
        """Opens each of KWin's views in turn and answers, per view, the largest count of the
        app's pixels in any screenshot taken while it opened, the count of them once it settled
        (what the view itself draws: the first screenshots may still show the desktop behind it)
        and the other app's pixels once it settled (for Alt+Tab, the largest over its steps)."""
        time.sleep(0.5)
        desktop = self.kwin.screenshot()
        window_view = dbus.Interface(
            self.session.get_object('org.kde.KWin', '/org/kde/KWin/Effect/WindowView1'),
            'org.kde.KWin.Effect.WindowView1')
        app_ids = [w['id'] for w in self.windows_of(APP_CLASS)]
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
            self.save(last, phase, name)
            seen[name] = (max(s.count_areas(app_colour) for s in shots), last.count_areas(app_colour),
                          last.count(other_colour))
            self.kwin.xdotool('key', 'Escape')
            self.closed(desktop)

        # Alt+Tab, walked through every window it lists (the selected one is also drawn full size
        # behind the switcher), then left with Escape so that nothing is activated.
        shots, settled = [], []
        self.kwin.xdotool('keydown', 'alt')
        before = desktop
        for step in range(3):
            self.kwin.xdotool('key', 'Tab')
            before = self.kwin.settle('Alt+Tab step %d' % (step + 1), before, shots)
            settled.append(before)
            self.save(before, phase, 'alt-tab-%d' % (step + 1))
        self.kwin.xdotool('key', 'Escape')
        self.kwin.xdotool('keyup', 'alt')
        self.closed(desktop)
        seen['alt-tab'] = (max(s.count_areas(app_colour) for s in shots),
                           max(s.count_areas(app_colour) for s in settled),
                           max(s.count(other_colour) for s in settled))
        for name, (app, drawn, other) in seen.items():
            print('KWin on X11 %s, app %s: %d of its pixels (%d once settled), %d of the other '
                  'app\'s' % (name, phase, app, drawn, other), file=sys.stderr)
        return seen

    def save(self, shot, phase, name):
        if ARTIFACTS:
            shot.save(os.path.join(ARTIFACTS, 'kwin-x11-%s-%s.png' % (phase, name)))

    # ---- the test ----
    def test_every_view_draws_a_locked_app_veiled_until_it_is_unlocked(self):
        # Control: the app unlocked with the owner's yes and in front; every view draws it.
        open(self.allow_flag, 'w').close()
        self.launch(APP_CLASS, pid=False)
        wait_for('the app is unlocked', lambda: self.quellmar.status() == APP_NAME +
                 ' is unlocked')
        wait_for('the app is in front', lambda: self.in_front(APP_CLASS))
        wait_for('the shield is gone', lambda: not self.shield_up())
        opacity = [w['opacity'] for w in self.windows_of(APP_CLASS)]
        for view, (_, drawn, _) in self.look_at_every_view('unlocked').items():
            self.assertGreater(drawn, 2000, view + ' draws the unlocked app')
        self.assertEqual(self.quellmar.status(), APP_NAME + ' is unlocked', 'looking locked it')

        # Leaving it for another app locks it: the X11 backend iconifies it, the script veils it.
        os.remove(self.allow_flag)
        mark = len(history(self.kwin))
        self.launch(OTHER_CLASS)
        wait_for('the other app shows a window', lambda: self.windows_of(OTHER_CLASS))
        # KWin keeps a new window from taking the focus after keys were pressed: it is clicked.
        self.kwin.run_once(ACT_X11 % {'cls': OTHER_CLASS[1].lower()})
        wait_for('the other app is in front', lambda: self.in_front(OTHER_CLASS))
        wait_for('the app is iconified', lambda: all(w['minimized']
                                                     for w in self.windows_of(APP_CLASS)))
        # Looked at right away: a veil that came later than the iconify would show here.
        for view, (app, _, other) in self.look_at_every_view('locked').items():
            self.assertEqual(app, 0, view + ' draws the locked app')
            if view != 'present-windows-of-the-app':
                self.assertGreater(other, 2000, view + ' draws the other app')
        self.assertTrue(self.veiled())
        seen = history(self.kwin)[mark:]
        left = next(s for s in seen if any(w['active'] for w in self.windows_of(OTHER_CLASS, s)))
        veiled = next(s for s in seen if self.windows_of(APP_CLASS, s) and all(
            w['opacity'] <= VEIL for w in self.windows_of(APP_CLASS, s)))
        minimized = next(s for s in seen if any(w['minimized']
                                                for w in self.windows_of(APP_CLASS, s)))
        print('KWin on X11: the veil was on %d ms after the other app took the focus; the app '
              'was iconified %d ms after' % (veiled[0]['t'] - left[0]['t'],
                                             minimized[0]['t'] - left[0]['t']), file=sys.stderr)

        # A taskbar click (_NET_ACTIVE_WINDOW from another client, as Plasma's task manager
        # sends it) brings it forward and the owner says yes: the veil is lifted, to the opacity
        # the window had.
        prompts = len(self.polkit.prompts())
        open(self.allow_flag, 'w').close()
        window = self.kwin.xdotool('search', '--classname', '^%s$' % APP_CLASS[0]).split()[0]
        self.kwin.xdotool('windowactivate', window)
        wait_for('the owner is asked', lambda: len(self.polkit.prompts()) > prompts)
        wait_for('the app is back in front', lambda: self.in_front(APP_CLASS))
        wait_for('the veil is lifted',
                 lambda: [w['opacity'] for w in self.windows_of(APP_CLASS)] == opacity)

        # Left again once its unlock has finished, then restored and activated inside KWin by a
        # script (as KWin's own views and scripts do it: no request another client sees). The
        # owner is asked again, and the yes brings it forward.
        wait_for('the unlock has finished',
                 lambda: self.quellmar.status() == APP_NAME + ' is unlocked')
        os.remove(self.allow_flag)
        self.kwin.run_once(ACT_X11 % {'cls': OTHER_CLASS[1].lower()})
        wait_for('the other app is in front again', lambda: self.in_front(OTHER_CLASS))
        wait_for('the app is iconified and veiled again', self.veiled)
        prompts = len(self.polkit.prompts())
        open(self.allow_flag, 'w').close()
        self.kwin.run_once(ACT_X11 % {'cls': APP_CLASS[1].lower()})
        wait_for('the owner is asked after a restore inside KWin',
                 lambda: len(self.polkit.prompts()) > prompts)
        wait_for('the app is back in front after the yes', lambda: self.in_front(APP_CLASS))
        wait_for('the veil is lifted again',
                 lambda: [w['opacity'] for w in self.windows_of(APP_CLASS)] == opacity)


if __name__ == '__main__':
    INSTALLED = Installation(sys.argv[1], sys.argv[2])
    X11_APP = sys.argv[3]
    if ARTIFACTS:
        os.makedirs(ARTIFACTS, exist_ok=True)
    try:
        result = unittest.main(argv=[sys.argv[0], '-v'] + sys.argv[4:], exit=False).result
    finally:
        INSTALLED.remove()
    sys.exit(0 if result.wasSuccessful() else 1)
