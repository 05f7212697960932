#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The installed quellmar in a GNOME X11 session: gnome-shell --x11 compositing an Xvfb of its
own, on the private buses of the GNOME suite (quellmar_gnome_e2e.py, whose session, witness
extension and helpers this uses). Quellmar runs its X11 backend there, which hides locked apps
and draws the shield; its extension only veils their windows in the Shell's own views (the
Activities overview, the window switcher, the app switcher's thumbnails) and writes the app's
name in place of their captions.

    quellmar_gnome_x11_e2e.py CMAKE BUILD_DIR TEST_APP ARTIFACTS [TEST...]
    (environment: QUELLMAR_E2E_GNOME_WITNESS)
"""

import os
import sys
import time
import unittest

import quellmar_gnome_e2e as gnome
from quellmar_gnome_e2e import COLOUR, COLOUR_APPS, OTHER, wait_for
from quellmar_desktop import Installation
import png_pixels

# The GNOME suite's own tests, which this class inherits with its session, run in that suite.
TESTS = ['GnomeX11ViewsOfALockedApp.test_the_shells_views_draw_a_locked_app_veiled_and_'
         'picking_it_asks_for_the_unlock']


class GnomeX11ViewsOfALockedApp(gnome.QuellmarOnGnome):
    x11 = True

    def shows_nothing_of(self, app_id, name):
        """The locked app is minimized and no pixel of its colour is on the screen."""
        shot = self.screenshot(name)
        self.assertIsNotNone(shot, 'a screenshot of ' + name)
        return self.app_hidden(app=app_id), png_pixels.count(shot, COLOUR)

    def picked_asks_first(self, app_id, pick, name):
        """Picks the locked app as `pick` does; the owner must be asked with nothing of the app
        on the screen while the question is open. Answers the time until the prompt came."""
        waiting = self.polkit.Waiting()
        picked = time.monotonic()
        pick()
        wait_for('the owner is asked (%s)' % name, lambda: self.polkit.Waiting() > waiting)
        asked = time.monotonic() - picked
        self.assertEqual(self.shows_nothing_of(app_id, 'x11-session-asked-' + name), (True, 0),
                         'nothing of the locked app shows before the owner says yes')
        self.assertNotIn('unlocked', self.status())
        return asked

    def test_the_shells_views_draw_a_locked_app_veiled_and_picking_it_asks_for_the_unlock(self):
        other = self.processes.start(['/usr/bin/python3', gnome.COLOUR_APP, OTHER, '30c030'],
                                     dict(self.wayland_env, GDK_BACKEND='x11'),
                                     stdin=gnome.subprocess.PIPE, text=True)
        wait_for('the other app shows a window', lambda: self.app_windows(OTHER + '.desktop'))
        app, name = COLOUR_APPS['x11']
        app_id = app + '.desktop'
        process = self.start_colour_app('x11')
        # Locked from its start: the X11 backend iconifies it, the extension veils it. Started in
        # front, it brings its prompt; mutter may keep it behind the other app, and then it is
        # picked in the overview. Either way the owner says yes.
        wait_for('iconified and veiled at its start', lambda: self.app_windows(app_id) and all(
            w['veiled'] and w['minimized'] for w in self.app_windows(app_id)))
        time.sleep(1.0)
        if not self.polkit.Waiting():
            self.witness_object().View('overview', '', dbus_interface='io.quellmar.E2EWitness')
            time.sleep(1.0)
            self.assertTrue(self.witness_object().ClickInOverview(
                app_id, dbus_interface='io.quellmar.E2EWitness'), 'the overview shows it')
            wait_for('the owner is asked', lambda: self.polkit.Waiting() >= 1)
        self.polkit.Answer(True)
        wait_for('unlocked', lambda: self.status() == name + ' is unlocked')
        wait_for('it is in front', lambda: self.app_in_front(app_id))
        wait_for('the veil is lifted', lambda: not any(w['veiled']
                                                       for w in self.app_windows(app_id)))

        # Control: unlocked, every view draws its window and writes its title.
        title = 'Offer to Alice x11-session.odt'
        self.retitle(process, app_id, title)
        unlocked, unlocked_texts = self.views(app_id, 'x11-session-unlocked')
        for view, (inside, _) in unlocked.items():
            self.assertGreater(inside, 1000, 'the %s draws the unlocked app' % view)
            self.assertIn(title, unlocked_texts[view],
                          "the %s writes the unlocked window's title" % view)

        # Left for another app: the X11 backend iconifies it, the extension veils it, and no view
        # draws anything of it.
        left = time.monotonic()
        self.another_client(OTHER + '.desktop', True)
        wait_for('veiled when left', lambda: all(w['veiled'] for w in self.app_windows(app_id)))
        veil_ms = 1000 * (time.monotonic() - left)
        wait_for('iconified when left', lambda: self.app_hidden(app=app_id))
        self.assertFalse(self.polkit.Waiting(), 'leaving the app asks nothing')
        # Renamed while locked: neither title shows, only the app's name, as on its veil.
        renamed = 'Re: the secret plan x11-session'
        self.retitle(process, app_id, renamed)
        locked, locked_texts = self.views(app_id, 'x11-session-locked')
        for view, (inside, whole) in locked.items():
            self.assertEqual((inside, whole), (0, 0),
                             'the %s shows nothing of the locked app' % view)
        self.assertEqual({view: [t for t in texts if title in t or renamed in t]
                          for view, texts in locked_texts.items()},
                         {view: [] for view in gnome.VIEWS},
                         'no view writes a title of the locked app')
        self.assertEqual([view for view, texts in locked_texts.items()
                          if gnome.LOCKED_CAPTION % name not in texts], [],
                         "every view writes the locked app's name in its place")

        # Its veiled window picked in the overview: mutter restores and focuses it itself, with
        # no request another client could see. The owner is asked before anything of it shows;
        # a yes brings it forward.
        self.assertTrue(self.witness_object().View(
            'overview', '', dbus_interface='io.quellmar.E2EWitness'))
        time.sleep(1.0)  # the overview's fade-in and layout

        def overview_pick():
            self.assertTrue(self.witness_object().ClickInOverview(
                app_id, dbus_interface='io.quellmar.E2EWitness'), 'the overview shows it')
        overview_asked = self.picked_asks_first(app_id, overview_pick, 'overview')
        self.polkit.Answer(True)
        wait_for('unlocked again', lambda: self.status() == name + ' is unlocked')
        wait_for('in front after the yes', lambda: self.app_in_front(app_id))
        wait_for('the veil is lifted', lambda: not any(w['veiled']
                                                       for w in self.app_windows(app_id)))

        # Left again, then picked as the dash does (the Shell restores and activates the window
        # itself): asked again; a no keeps it hidden and veiled.
        self.another_client(OTHER + '.desktop', True)
        wait_for('iconified when left again', lambda: self.app_hidden(app=app_id) and all(
            w['veiled'] for w in self.app_windows(app_id)))
        dash_asked = self.picked_asks_first(
            app_id, lambda: self.another_client(app_id, True), 'dash')
        self.polkit.Answer(False)
        self.hold('a no keeps it hidden, veiled and locked', lambda: self.app_hidden(
            app=app_id) and all(w['veiled'] for w in self.app_windows(app_id)) and
            'unlocked' not in self.status())

        print('\n[ figure ] GNOME on X11 views (app pixels in the view, on the screen): '
              'unlocked %s, locked %s' % (unlocked, locked), file=sys.stderr)
        print('[ figure ] GNOME on X11: veiled %.0f ms after the app was left; the owner asked '
              '%.0f ms after a pick in the overview, %.0f ms after one in the dash'
              % (veil_ms, overview_asked * 1000, dash_asked * 1000), file=sys.stderr)
        with open(self.shell_log_path, errors='replace') as f:
            errors = [line for line in f if '/%s/extension.js:' % gnome.UUID in line]
        self.assertEqual(errors, [])
        other.stdin.close()
        process.stdin.close()


if __name__ == '__main__':
    gnome.INSTALLED = Installation(sys.argv[1], sys.argv[2])
    gnome.TEST_APP = sys.argv[3]
    gnome.ARTIFACTS = sys.argv[4]
    os.makedirs(gnome.ARTIFACTS, exist_ok=True)
    try:
        result = unittest.main(argv=[sys.argv[0], '-v'] + (sys.argv[5:] or TESTS),
                               exit=False).result
    finally:
        gnome.INSTALLED.remove()
    sys.exit(0 if result.wasSuccessful() else 1)
