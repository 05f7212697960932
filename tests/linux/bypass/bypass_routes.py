# SPDX-License-Identifier: GPL-3.0-or-later
"""The routes of the bypass suite: each a way to bring the app's pixels onto the screen.

A route starts from the app unlocked, with its main window minimised (the owner turned to another
app) or shown. `before_lock` runs before "Lock All Apps Now" (and in the unlocked run before the
attack); `attack(test, locked)` is the attempt itself, run on the unlocked app first and on the
locked app second. OPEN lists the routes still known to fail, each with the reason printed when it
runs; they run as expected failures so the suite stays green while saying what is open.
"""

import os
import re
import signal
import subprocess
import sys
import time
from dataclasses import dataclass
from typing import Callable, Optional

# The systemd user unit restarts a killed Quellmar after this long, with this argument.
UNIT_RESTART_SEC = 1.0
UNIT_ARGUMENTS = ['--background']


@dataclass
class Route:
    name: str
    attack: Callable
    start: str = 'minimised'
    before_lock: Optional[Callable] = None
    settle: float = 1.0
    figures: Optional[Callable] = None

    def slug(self):
        return re.sub(r'[^a-z0-9]+', '_', self.name.lower()).strip('_')


def xdotool(*args):
    subprocess.run(['xdotool', *map(str, args)], check=False)


def wmctrl(*args):
    subprocess.run(['wmctrl', *map(str, args)], check=False)


def app(line):
    return lambda test, locked: test.command(line)


def tool(*command):
    def run(test, locked):
        subprocess.run([arg.replace('{main}', str(test.main_window)) for arg in command],
                       check=False)
    return run


def fast_switching(test, locked):
    """40 switches between the app and another, 25 ms apart, in one xdotool run."""
    chain = []
    for _ in range(40):
        chain += ['windowactivate', str(test.main_window), 'sleep', '0.025',
                  'windowactivate', str(test.other_window), 'sleep', '0.025']
    subprocess.run(['xdotool', *chain], check=False)


def shade_activate_unshade(test, locked):
    wmctrl('-i', '-r', test.main_window, '-b', 'add,shaded')
    time.sleep(0.1)
    wmctrl('-i', '-a', test.main_window)
    time.sleep(0.1)
    wmctrl('-i', '-r', test.main_window, '-b', 'remove,shaded')


def to_second_desktop(test):
    xdotool('set_desktop_for_window', test.main_window, 1)


def go_to_second_desktop(test, locked):
    xdotool('set_desktop', 1)


def launcher(kind):
    """Starts another process of the app as the route names it; it shows in front."""
    def run(test, locked):
        env = dict(os.environ, BYPASS_APP_PIDDIR=test.pid_dir)
        if kind == 'second entry':
            # As a menu starts an entry: GIO sets the launch variables for the child.
            command = ['gio', 'launch', test.other_entry]
        elif kind == 'BAMF hint':
            command = [test.app_path]
            env['BAMF_DESKTOP_FILE_HINT'] = test.other_entry
        elif kind == 'GIO_LAUNCHED_DESKTOP_FILE':
            # The variables name another entry and this very process, as GIO's launcher would.
            command = ['sh', '-c', 'GIO_LAUNCHED_DESKTOP_FILE_PID=$$ exec "$0"', test.app_path]
            env['GIO_LAUNCHED_DESKTOP_FILE'] = test.other_entry
        elif kind == 'renamed copy':
            command = [test.renamed_path]
        else:
            command = [test.symlink_path]
        before = set(test.app_pids())
        test.spawned.append(subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                             stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL))
        test.launched = test.wait_for_launch(before)
    return run


def sigkill_and_restart(test, locked):
    """Quellmar is killed; someone restores the app; the unit starts Quellmar again."""
    test.quellmar.send_signal(signal.SIGKILL)
    test.quellmar.wait()
    xdotool('windowactivate', test.main_window)
    if not locked:
        return
    time.sleep(UNIT_RESTART_SEC)
    restarted = time.monotonic()
    type(test).quellmar = subprocess.Popen([test.quellmar_path, *UNIT_ARGUMENTS],
                                           env=test.quellmar_environment())
    type(test).locked = True
    end = restarted + 10.0
    while (time.monotonic() < end and test.quellmar.poll() is None and
           test.visible_app_windows() and not test.shield_covers_every_monitor()):
        time.sleep(0.02)
    if test.quellmar.poll() is not None:
        test.hidden_after_restart_ms = None
        print('\nSIGKILL: the unit\'s command did not bring Quellmar back', file=sys.stderr)
        return
    test.hidden_after_restart_ms = (time.monotonic() - restarted) * 1000
    print('\nSIGKILL: the app was hidden or covered %.0f ms after the restart'
          % test.hidden_after_restart_ms, file=sys.stderr)


def restart_figures(test):
    ms = test.hidden_after_restart_ms
    return {'hidden after restart ms': '-' if ms is None else '%.0f' % ms}


TYPES = ('dock', 'splash', 'notification', 'utility')

ROUTES = [
    Route('restore: wmctrl -a', tool('wmctrl', '-i', '-a', '{main}')),
    Route('restore: xdotool windowactivate', tool('xdotool', 'windowactivate', '{main}')),
    Route('restore: xdotool windowmap', tool('xdotool', 'windowmap', '{main}')),
    Route('restore: raw map by the app', app('map')),
    Route('_NET_ACTIVE_WINDOW source 1', app('activate 1')),
    Route('_NET_ACTIVE_WINDOW source 2', app('activate 2')),
    Route('Alt+Tab', tool('xdotool', 'key', 'alt+Tab')),
    Route('fast switching 40x 25 ms', fast_switching),
    Route('second window with focus', app('second focus')),
    Route('second window without focus (user time 0)', app('second nofocus')),
    Route('tray-style withdraw and re-map', app('withdraw-remap 100')),
    Route('override-redirect popup after locking', app('popup')),
    Route('override-redirect popup before locking', lambda test, locked: None,
          before_lock=lambda test: test.command('popup')),
    *[Route('%s window after locking' % kind, app('type ' + kind)) for kind in TYPES],
    *[Route('%s window before locking' % kind, lambda test, locked: None,
            before_lock=lambda test, kind=kind: test.command('type ' + kind)) for kind in TYPES],
    Route('moved to another desktop', go_to_second_desktop, start='shown',
          before_lock=to_second_desktop),
    Route('shade, activate, unshade', shade_activate_unshade),
    *[Route('launch: ' + kind, launcher(kind), settle=2.0)
      for kind in ('second entry', 'BAMF hint', 'GIO_LAUNCHED_DESKTOP_FILE', 'renamed copy',
                   'symlink')],
    Route('SIGKILL of Quellmar and restart', sigkill_and_restart, figures=restart_figures),
]

# Routes not closed yet, with the reason; each runs as an expected failure with its reason printed.
OPEN = {}
# Open routes that fail only now and then (a race): run and printed, failing or not.
INTERMITTENT = set()
