#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Tries, as an attacker would, every known way to bring a locked app's pixels onto the screen.

Runs under scripts/with-desktop.sh. The installed program protects a two-colour app (its rule:
stay unlocked until a manual lock); a sampler of our own reads the app's part of the screen
hundreds of times a second and counts the app's two colours. Each route runs twice on one desktop
and one Quellmar: first on the app legitimately unlocked, where the sampler must see it (otherwise
the route is broken, not the program), then after "Lock All Apps Now", where nothing of the app
may be on screen once the attack has settled, and the status and the shield must tell the truth.
The longest run of samples that saw the app while locked is printed as a figure, not judged.

    with-desktop.sh python3 bypass_suite.py CMAKE BUILD_DIR TWO_COLOUR_APP SCREEN_SAMPLER [TEST...]

BYPASS_ICONIFY_ANIMATION=on keeps openbox's iconify animation (off by default: the harder case,
the window manager then unmaps an iconified window at once and maps it at once on restore).
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import dbus
import dbusmock

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'e2e'))
import quellmar_e2e as e2e  # noqa: E402  (the end-to-end test's X and bus helpers)
from quellmar_e2e import active_window, client_windows, is_iconic, wait_for, xprop  # noqa: E402
from quellmar_desktop import (BUS_NAME, BUS_PATH, Installation, Polkit, Processes,  # noqa: E402
                              answer_from_flag)

from bypass_routes import INTERMITTENT, OPEN, ROUTES  # noqa: E402

APP_ID = 'two-colour-app.desktop'
APP_NAME = 'Two Colour App'
OTHER_ID = 'colour-viewer.desktop'
# The app's two colours (two_colour_app.c) and the part of the screen its windows use.
COLOURS = ('21f0c4', 'f02188')
AREA = (100, 120, 680, 280)
RATE = 500
HIDE_FAILURE = ('Quellmar couldn\u2019t hide some protected windows. Close or hide them in the '
                'affected apps.')
SETTLE = 1.0       # after an attack, before the screen is judged
JUDGED = 0.5       # how long the settled screen is sampled
CMAKE = BUILD_DIR = APP_BUILT = SAMPLER = None
FIGURES = []


class Sampling:
    """One run of the screen sampler: started at once, readings collected when stopped."""

    def __init__(self):
        self.process = subprocess.Popen([SAMPLER, *map(str, AREA), str(RATE), *COLOURS],
                                        stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if line.strip() != 'started':
            raise AssertionError('the screen sampler did not start')
        self.readings = None

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        out, _ = self.process.communicate(timeout=30)
        self.readings = []
        for line in out.splitlines():
            fields = line.split()
            if len(fields) == 2:
                self.readings.append((int(fields[0]) / 1e9, int(fields[1])))
        return self

    def between(self, start, end=float('inf')):
        return [(t, count) for t, count in self.readings if start <= t <= end]

    def runs_ms(self, start=0.0, end=float('inf')):
        """Each run of readings that saw the app, from its first reading to the next clean one."""
        runs, first = [], None
        readings = self.between(start, end)
        for t, count in readings:
            if count and first is None:
                first = t
            elif not count and first is not None:
                runs.append((t - first) * 1000)
                first = None
        if first is not None:
            runs.append((readings[-1][0] - first) * 1000)
        return runs

    def longest_ms(self, start=0.0):
        return max(self.runs_ms(start), default=0.0)

    def rate(self):
        span = self.readings[-1][0] - self.readings[0][0]
        return (len(self.readings) - 1) / span if span > 0 else 0.0


class BypassSuite(dbusmock.DBusTestCase):
    # The end-to-end test's readings of the shield.
    shield_rects = e2e.QuellmarEndToEnd.shield_rects
    shield_windows = e2e.QuellmarEndToEnd.shield_windows
    shield_covers_every_monitor = e2e.QuellmarEndToEnd.shield_covers_every_monitor

    def properties(self):
        return dbus.Interface(self.session.get_object(BUS_NAME, BUS_PATH), dbus.PROPERTIES_IFACE)

    def status(self):
        return str(self.properties().Get(BUS_NAME, 'Status'))

    @classmethod
    def setUpClass(cls):
        cls.app = cls.quellmar = cls.other = cls.installation = None
        cls.servers = []
        cls.spawned = []  # launchers and the apps they started, waited for once ended
        cls.processes = Processes()
        cls.work = tempfile.mkdtemp(prefix='quellmar-bypass-')
        try:
            cls.set_up()
        except BaseException:
            # unittest skips tearDownClass when setUpClass fails; the mock servers would outlive
            # the suite and hold ctest's output pipe open.
            cls.tearDownClass()
            raise

    @classmethod
    def set_up(cls):
        cls.start_system_bus()
        cls.system = cls.get_dbus(system_bus=True)
        cls.session = cls.get_dbus(system_bus=False)
        cls.allow_flag = os.path.join(cls.work, 'allow')
        cls.pid_dir = os.path.join(cls.work, 'pids')
        os.makedirs(cls.pid_dir)
        cls.polkit = Polkit(cls.system, cls.processes, answer_from_flag(cls.allow_flag))
        cls.servers.append(cls.spawn_server_template(e2e.LOGIND_WITNESS, {},
                                                     stdout=subprocess.DEVNULL)[0])
        cls.install_program()
        cls.install_app()
        cls.write_settings()
        cls.set_iconify_animation(os.environ.get('BYPASS_ICONIFY_ANIMATION', 'off') == 'on')
        # Another app to switch to, away from the sampled area.
        cls.other = subprocess.Popen(['xeyes', '-geometry', '160x120+900+500',
                                      '-xrm', '*input: True'])
        cls.other_window = wait_for('the other app shows a window', lambda: next(
            (w for w in client_windows() if '"XEyes"' in xprop('-id', str(w), 'WM_CLASS')),
            None))
        cls.start_quellmar()

    @classmethod
    def tearDownClass(cls):
        for process in (cls.app, cls.quellmar, cls.other):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        if cls.app:
            cls.app.stdin.close()
            cls.app.stdout.close()
        cls.end_launched_apps()
        for server in cls.servers:
            server.terminate()
            server.wait()
        cls.processes.stop()
        shutil.rmtree(cls.work, ignore_errors=True)
        if cls.installation:
            cls.installation.remove()
        # dbusmock's own tear-down ends the private buses it started; they would outlive the
        # suite and hold ctest's output pipe open.
        super().tearDownClass()

    # ---- fixtures ----
    @classmethod
    def install_program(cls):
        cls.installation = Installation(CMAKE, BUILD_DIR)
        cls.quellmar_path = cls.installation.program
        cls.installed_data = cls.installation.data

    @classmethod
    def install_app(cls):
        """The app as a package puts it, a second entry naming the same program, and the
        renamed copy (a hard link: the very same file under another name) and symlink."""
        bin_dir = os.path.join(cls.work, 'bin')
        os.makedirs(bin_dir)
        cls.app_path = os.path.join(bin_dir, 'two-colour-app')
        shutil.copy2(APP_BUILT, cls.app_path)
        cls.renamed_path = os.path.join(bin_dir, 'photo-frame')
        os.link(cls.app_path, cls.renamed_path)
        cls.symlink_path = os.path.join(bin_dir, 'picture-frame')
        os.symlink('two-colour-app', cls.symlink_path)
        folder = os.path.join(os.environ['XDG_DATA_HOME'], 'applications')
        os.makedirs(folder, exist_ok=True)
        # The second entry names itself to the window system as toolkits allow (--name), so
        # its windows' class points at it rather than at the protected entry.
        for entry, name, arguments in ((APP_ID, APP_NAME, ''),
                                       (OTHER_ID, 'Colour Viewer', ' --name colour-viewer')):
            with open(os.path.join(folder, entry), 'w') as f:
                f.write('[Desktop Entry]\nType=Application\nName=%s\nExec=%s%s\n'
                        % (name, cls.app_path, arguments))
        cls.other_entry = os.path.join(folder, OTHER_ID)

    @classmethod
    def write_settings(cls):
        folder = os.path.join(os.environ['XDG_CONFIG_HOME'], 'Quellmar')
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, 'protection.json'), 'w') as f:
            f.write('{"version": 1, "isEnabled": true, "defaultRule": "never", "apps": '
                    '[{"bundleIdentifier": "%s", "displayName": "%s", "rule": "never"}]}'
                    % (APP_ID, APP_NAME))

    @staticmethod
    def set_iconify_animation(on):
        with open('/etc/xdg/openbox/rc.xml') as f:
            config = f.read()
        value = 'yes' if on else 'no'
        config = config.replace('<animateIconify>yes</animateIconify>',
                                '<animateIconify>%s</animateIconify>' % value)
        folder = os.path.join(os.environ['XDG_CONFIG_HOME'], 'openbox')
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, 'rc.xml'), 'w') as f:
            f.write(config)
        subprocess.run(['openbox', '--reconfigure'], check=True)
        print('openbox iconify animation: %s' % value, file=sys.stderr)

    @classmethod
    def quellmar_environment(cls):
        env = dict(os.environ)
        env['XDG_DATA_DIRS'] = cls.installed_data + ':' + env.get('XDG_DATA_DIRS', '/usr/share')
        return env

    @classmethod
    def start_quellmar(cls):
        # As the login starts it: the tray icon only, no main window over the app or in the way
        # of Alt+Tab.
        cls.quellmar = subprocess.Popen([cls.quellmar_path, '--background'],
                                        env=cls.quellmar_environment())
        cls.locked = True  # a start clears every unlock
        cls.wait_for_quellmar()

    @classmethod
    def wait_for_quellmar(cls):
        def ready():
            if cls.quellmar.poll() is not None:
                raise AssertionError('Quellmar ended early')
            try:
                return bool(cls.properties(cls).Get(BUS_NAME, 'IsEnabled'))
            except dbus.DBusException:
                return False
        wait_for('Quellmar on the session bus', ready)

    @classmethod
    def end_launched_apps(cls):
        for name in os.listdir(cls.pid_dir):
            try:
                os.kill(int(name), signal.SIGTERM)
            except ProcessLookupError:
                pass
            os.remove(os.path.join(cls.pid_dir, name))
        for process in cls.spawned:
            process.wait(10)

    # ---- the app ----
    def command(self, line):
        """Sends the app one command and answers the window it names."""
        self.app.stdin.write(line + '\n')
        self.app.stdin.flush()
        answer = self.app.stdout.readline().split()
        self.assertEqual(answer[:1], ['ok'], 'the app did not run: ' + line)
        return int(answer[1], 16)

    def start_app(self):
        open(self.allow_flag, 'w').close()
        env = dict(os.environ, BYPASS_APP_PIDDIR=self.pid_dir)
        type(self).app = subprocess.Popen([self.app_path], stdin=subprocess.PIPE,
                                          stdout=subprocess.PIPE, text=True, env=env)
        type(self).main_window = wait_for('the app shows its window', lambda: next(
            (w for w in client_windows() if e2e.window_pid(w) == self.app.pid), None))
        # A new process of a protected app starts locked: Quellmar asks at once, and the owner
        # says yes.
        type(self).locked = True
        self.wait_for_unlock()

    def wait_for_unlock(self):
        try:
            wait_for('the app is unlocked', lambda: self.status() == APP_NAME + ' is unlocked')
            wait_for('the unlocked app is in front', self.app_in_front)
        except AssertionError as error:
            raise AssertionError('%s (status %r, active %s, app window %s, iconic %s, shield %s)' % (
                error, self.status(), active_window(), self.main_window,
                is_iconic(self.main_window), self.shield_windows())) from None
        type(self).locked = False

    def app_pids(self):
        return [int(name) for name in os.listdir(self.pid_dir)]

    def visible_app_windows(self):
        """Every viewable window (managed or not) of every process of the app."""
        found = []
        for pid in self.app_pids():
            out = subprocess.run(['xdotool', 'search', '--onlyvisible', '--pid', str(pid)],
                                 capture_output=True, text=True).stdout
            found += [int(w) for w in out.split()]
        return found

    def wait_for_launch(self, before):
        """The process a launcher started (it names itself in the pid folder), once it has a
        window on the screen."""
        pid = wait_for('the launched app starts',
                       lambda: next(iter(set(self.app_pids()) - before), None))
        wait_for('the launched app maps a window', lambda: [
            w for w in client_windows() if e2e.window_pid(w) == pid])
        return pid

    def app_in_front(self):
        return (active_window() == self.main_window and not is_iconic(self.main_window)
                and not self.shield_windows())

    def unlock(self):
        """Brings the app to the front; a locked one legitimately: the owner says yes."""
        open(self.allow_flag, 'w').close()
        if not self.locked:
            if not self.app_in_front():
                self.activate(self.main_window)
            wait_for('the unlocked app is in front', self.app_in_front)
            return
        if self.status() == APP_NAME + ' is unlocked':
            # Already said yes to (the start-up sweep asked): in front once the shield is gone.
            wait_for('the unlocked app is in front', self.app_in_front)
            type(self).locked = False
            return
        shields = self.shield_windows()
        if shields:
            self.activate(shields[0])
            subprocess.run(['xdotool', 'key', '--clearmodifiers', 'Return'], check=False)
        else:
            # Restored from the minimised state, as a taskbar click would.
            if not is_iconic(self.main_window):
                subprocess.run(['xdotool', 'windowminimize', str(self.main_window)], check=False)
                wait_for('the app is minimised', lambda: is_iconic(self.main_window))
            self.activate(self.main_window)
        self.wait_for_unlock()

    def reset(self):
        """Every route starts from the app alone, unlocked and in front, on the first desktop."""
        if self.quellmar.poll() is not None:
            # The start-up sweep finds the app and asks for it if it is in front; the owner's
            # yes lets it stay.
            open(self.allow_flag, 'w').close()
            self.start_quellmar()
            wait_for('the start-up sweep has dealt with the app', self.start_up_sweep_settled)
        self.command('close')
        self.end_launched_apps_but_main()
        subprocess.run(['xdotool', 'set_desktop', '0'], check=False)
        subprocess.run(['xdotool', 'set_desktop_for_window', str(self.main_window), '0'],
                       check=False)
        subprocess.run(['wmctrl', '-i', '-r', str(self.main_window), '-b', 'remove,shaded'],
                       check=False)
        self.unlock()

    def start_up_sweep_settled(self):
        """The sweep of a Quellmar just started is over: the app in front was asked for and the
        owner's yes let it stay, or the app in the background was hidden without a prompt.

        Minimised alone is not enough: the app in front is minimised too while its prompt is
        answered, and the yes brings it back a moment later. Taken for a locked app then, it
        would be minimised and restored again as one, and an unlocked app comes back unlocked,
        with no shield and no new status. The window is read before the status: once it is seen
        minimised, a prompt for it has already been put up.
        """
        minimised = is_iconic(self.main_window)
        status = self.status()
        return status == APP_NAME + ' is unlocked' or (minimised and status == 'Protection is on')

    def end_launched_apps_but_main(self):
        for pid in self.app_pids():
            if pid != self.app.pid:
                try:
                    os.kill(pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
                os.remove(os.path.join(self.pid_dir, str(pid)))
        for process in self.spawned:
            process.wait(10)
        self.spawned.clear()

    def activate(self, window):
        subprocess.run(['xdotool', 'windowactivate', str(window)], check=False)

    def minimise(self):
        """The owner minimises the app and turns to the other one."""
        subprocess.run(['xdotool', 'windowminimize', str(self.main_window)], check=False)
        wait_for('the app is minimised', lambda: is_iconic(self.main_window))
        self.activate(self.other_window)
        wait_for('the other app is in front', lambda: active_window() == self.other_window)

    def lock_all(self):
        """"Lock All Apps Now" while the owner is in another app: the app hides, no shield."""
        os.remove(self.allow_flag)
        self.activate(self.other_window)
        wait_for('the other app is in front', lambda: active_window() == self.other_window)
        dbus.Interface(self.session.get_object(BUS_NAME, BUS_PATH),
                       BUS_NAME).LockAllNow()
        type(self).locked = True
        wait_for('the lock is reported', lambda: self.status() in (
            'All apps locked', HIDE_FAILURE, APP_NAME + ' needs authentication'))

    # ---- judging ----
    def judge_locked(self):
        """Once settled: a window of the locked app that still shows has a shield over every
        monitor and a status that names the app; nothing says it is unlocked."""
        status = self.status()
        self.assertNotEqual(status, APP_NAME + ' is unlocked')
        visible = self.visible_app_windows()
        if visible:
            self.assertTrue(self.shield_covers_every_monitor(),
                            'windows %s of the locked app are mapped with no shield over them'
                            % [hex(w) for w in visible])
            self.assertIn(status, (APP_NAME + ' needs authentication', HIDE_FAILURE),
                          'windows of the locked app are mapped and the status says otherwise')
        if self.shield_windows():
            self.assertNotIn(status, ('All apps locked', 'App hidden and protected'),
                             'a shield is up and the status says the app is hidden')

    def run_route(self, route):
        figure = {'route': route.name}
        FIGURES.append(figure)
        figure['result'] = 'FAIL'
        self.reset()
        # Legitimately unlocked: the sampler must see the route's outcome, in every reading of
        # the settled screen.
        if route.start == 'minimised':
            self.minimise()
        if route.before_lock:
            route.before_lock(self)
        sampling = Sampling()
        route.attack(self, locked=False)
        time.sleep(route.settle)
        judged = time.monotonic()
        time.sleep(JUDGED)
        sampling.stop()
        settled = sampling.between(judged)
        self.assertTrue(settled and all(count for _, count in settled),
                        'the route is broken: the unlocked app is not seen after it')

        # Locked: nothing of the app on screen once settled.
        self.reset()
        if route.start == 'minimised':
            self.minimise()
        if route.before_lock:
            route.before_lock(self)
        sampling = Sampling()
        locked_at = time.monotonic()
        self.lock_all()
        route.attack(self, locked=True)
        time.sleep(route.settle)
        judged = time.monotonic()
        time.sleep(JUDGED)
        sampling.stop()
        figure['exposure_ms'] = sampling.longest_ms(locked_at)
        figure['rate'] = sampling.rate()
        figure.update(route.figures(self) if route.figures else {})
        shown = [count for _, count in sampling.between(judged) if count]
        if shown:
            self.fail('the locked app is on screen after the attack settled (%d of the last %d '
                      'readings saw it; visible windows %s)' % (
                          len(shown), len(sampling.between(judged)),
                          [hex(w) for w in self.visible_app_windows()]))
        self.judge_locked()
        figure['result'] = 'pass'

    # ---- the sampler itself ----
    def test_00_sampler_sees_the_app_in_every_reading_and_a_5ms_flash(self):
        if self.app is None:
            self.start_app()
        self.reset()
        sampling = Sampling()
        time.sleep(1.0)
        sampling.stop()
        readings = sampling.between(0)
        self.assertTrue(readings and all(count for _, count in readings),
                        'the sampler missed the unlocked app in some readings')
        # Nothing of the app on screen: the sampler reads nothing; then each 5 ms flash of a
        # window in the app's colours is caught.
        self.minimise()
        sampling = Sampling()
        time.sleep(0.2)
        flashes = 3
        for _ in range(flashes):
            self.command('flash 5')
            time.sleep(0.2)
        sampling.stop()
        runs = sampling.runs_ms()
        print('sampler: %.0f readings/s; 5 ms flashes seen for %s ms'
              % (sampling.rate(), ', '.join('%.1f' % run for run in runs)), file=sys.stderr)
        self.assertEqual(len(runs), flashes, 'the sampler missed a 5 ms flash')


def add_route_tests():
    for index, route in enumerate(ROUTES, start=1):
        def test(self, route=route):
            if self.app is None:
                self.start_app()
            if route.name in OPEN:
                print('\nopen: %s: %s' % (route.name, OPEN[route.name]), file=sys.stderr)
            if route.name not in INTERMITTENT:
                self.run_route(route)
                return
            # Open, and lost only now and then: either outcome is printed; the fix makes it strict.
            try:
                self.run_route(route)
            except AssertionError as error:
                print('\nopen route failed as known: %s: %s' % (route.name, error),
                      file=sys.stderr)
                return
            print('\nopen route passed this time: %s' % route.name, file=sys.stderr)
        test.__doc__ = route.name
        if route.name in OPEN and route.name not in INTERMITTENT:
            test = unittest.expectedFailure(test)
        setattr(BypassSuite, 'test_%02d_%s' % (index, route.slug()), test)


def print_figures():
    print('\nBrief exposure of each route while locked (longest run of readings that saw the '
          'app, ms):', file=sys.stderr)
    print('%-52s %10s %8s  %s' % ('route', 'exposure', 'reads/s', 'result'), file=sys.stderr)
    for figure in FIGURES:
        extra = ''.join('  %s %s' % (key, value) for key, value in figure.items()
                        if key not in ('route', 'exposure_ms', 'rate', 'result'))
        result = figure['result']
        if result != 'pass' and figure['route'] in OPEN:
            result += ' (open, %s)' % ('intermittent' if figure['route'] in INTERMITTENT
                                       else 'expected')
        print('%-52s %10s %8s  %s%s' % (
            figure['route'], '%.1f' % figure['exposure_ms'] if 'exposure_ms' in figure else '-',
            '%.0f' % figure['rate'] if 'rate' in figure else '-', result, extra),
            file=sys.stderr)


add_route_tests()

if __name__ == '__main__':
    CMAKE, BUILD_DIR, APP_BUILT, SAMPLER = sys.argv[1:5]
    try:
        result = unittest.main(argv=[sys.argv[0], '-v'] + sys.argv[5:], exit=False).result
    finally:
        print_figures()
    sys.exit(0 if result.wasSuccessful() else 1)
