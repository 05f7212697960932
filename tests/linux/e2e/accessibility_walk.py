#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Walks every page of Quellmar's window through the accessibility bus, as a screen reader does.

Runs under scripts/with-desktop.sh (private X server, window manager and session bus; the
accessibility bus starts on request). Each page must name every control, label every pop-up
menu, give radio choices and tabs their real roles, keep headings and scroll areas out of the
Tab order, and list no empty sidebar row.

    with-desktop.sh /usr/bin/python3 accessibility_walk.py QUELLMAR
"""

import json
import os
import subprocess
import sys
import time
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'atspi_tool.py')
QUELLMAR = None
DEADLINE = 20.0


def tool(*args):
    return subprocess.run([sys.executable, TOOL] + list(args), capture_output=True, text=True)


def wait_for(what, check):
    end = time.monotonic() + DEADLINE
    while True:
        result = check()
        if result:
            return result
        if time.monotonic() > end:
            raise AssertionError('timed out waiting for: ' + what)
        time.sleep(0.2)


class AccessibilityWalk(unittest.TestCase):
    def start(self, settings=None):
        if settings is not None:
            folder = os.path.join(os.environ['XDG_CONFIG_HOME'], 'Quellmar')
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, 'protection.json'), 'w') as f:
                json.dump(settings, f)
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON='1')
        self.quellmar = subprocess.Popen([QUELLMAR], env=env)
        self.addCleanup(self.stop)
        wait_for('Quellmar on the accessibility bus', lambda: tool('dump').returncode == 0)

    def stop(self):
        self.quellmar.terminate()
        self.quellmar.wait(20)
        folder = os.path.join(os.environ['XDG_CONFIG_HOME'], 'Quellmar')
        for name in ('protection.json',):
            path = os.path.join(folder, name)
            if os.path.exists(path):
                os.remove(path)

    def press(self, *names):
        for name in names:
            wait_for('%r to press' % name, lambda: tool('press', name).returncode == 0)

    def activate(self, *names):
        for name in names:
            wait_for('%r to activate' % name, lambda: tool('activate', name).returncode == 0)

    def assertPageReads(self, page, *expectations):
        """The page as shown now: the expected controls are there (the walk can see them) and
        nothing on it would trip a screen reader user."""
        result = wait_for(page + ' is shown', lambda: (
            lambda r: r if r.returncode == 0 or 'no showing control' not in r.stdout else None)(
                tool('check', *expectations)))
        self.assertEqual(result.returncode, 0, '%s:\n%s' % (page, result.stdout))

    def test_the_guide(self):
        # A new user: the guide opens with its main button focused.
        entry_folder = os.path.join(os.environ['XDG_DATA_HOME'], 'applications')
        os.makedirs(entry_folder, exist_ok=True)
        with open(os.path.join(entry_folder, 'org.example.Clock.desktop'), 'w') as f:
            f.write('[Desktop Entry]\nType=Application\nName=Test Clock\nExec=xclock\n')
        self.start()
        self.assertPageReads('the welcome step', 'push button=Get Started',
                             'focused=Get Started', 'push button=Set Up Later')
        self.press('Get Started')
        self.assertPageReads('the apps step', 'push button=Choose Apps…')
        self.press('Choose Apps…')
        self.assertPageReads('the app picker', 'list item=Test Clock', 'push button=Add Apps')
        # Chosen as with the pointer: activating a row ticks it.
        self.activate('Test Clock')
        self.press('Add Apps')
        self.assertPageReads('the apps step with its choice', 'label=Test Clock',
                             'push button=Continue', 'push button=Back')
        self.press('Continue')
        rules = ('radio button=When you leave', 'radio button=5 min after unlocking',
                 'radio button=15 min after unlocking', 'radio button=Never',
                 'push button=Enable App Lock', 'push button=Back')
        self.assertPageReads('the rules step', *rules)
        # Choosing another rule builds the list anew; it reads the same.
        self.press('Never')
        self.assertPageReads('the rules step after choosing Never', *rules)

    def test_the_main_window_pages(self):
        self.start({'version': 1, 'isEnabled': False, 'defaultRule': 'whenYouLeave',
                    'apps': [{'bundleIdentifier': 'org.example.Notes.desktop',
                              'displayName': 'Notes', 'rule': 'whenYouLeave'}]})
        self.assertPageReads('the App Lock page', 'page tab=Protected Apps',
                             'page tab=Behavior', 'focusable=Behavior',
                             'combo box=When you leave', 'label=Saved relock rule for Notes',
                             'list item=App Lock',
                             'list item=Settings', 'list item=About')
        self.press('Behavior')
        self.assertPageReads('the Behavior tab', 'combo box=When you leave',
                             'label=Lock new apps')
        self.press('Settings')
        self.assertPageReads('the Settings page', 'push button=Privacy & Permissions…')
        self.press('About')
        self.assertPageReads('the About page', 'label=Only you get in.')


if __name__ == '__main__':
    QUELLMAR = os.path.abspath(sys.argv[1])
    sys.exit(0 if unittest.main(argv=[sys.argv[0], '-v'] + sys.argv[2:], exit=False)
             .result.wasSuccessful() else 1)
