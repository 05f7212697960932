#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Drives the installed quellmar program from outside, as a person would, in a private desktop.

Runs under scripts/with-desktop.sh (Xvfb, openbox, private session bus, private XDG folders).
The build is first installed with `cmake --install` into a temporary root, and that copy runs.
A private system bus carries a stand-in polkit authority whose answer the test sets and a
stand-in logind whose sleep signal the test sends; the X server is observed with
xprop/xwininfo/xrandr/xwd and driven with xdotool.

    with-desktop.sh /usr/bin/python3 quellmar_e2e.py CMAKE BUILD_DIR [ARTIFACT_DIR [TEST...]]
"""

import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest


import dbus
import dbusmock

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'scripts')
sys.path.insert(0, SCRIPTS)
import xwd_reader  # noqa: E402
from quellmar_desktop import (LOGIND, LOGIND_IFACE, LOGIND_PATH, Installation,  # noqa: E402
                              Polkit, Processes, Quellmar, answer_from_flag, end, wait_for,
                              write_desktop_entry, write_protection)

INSTALLED = None
ARTIFACTS = None

APP_ID = 'quellmar-e2e-logo.desktop'
APP_NAME = 'E2E Logo'
LOGIND_WITNESS = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'logind_witness.py')
ATSPI_TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'atspi_tool.py')
# xlogo in colours nothing else on this desktop uses, so its pixels are known wherever they show.
LOGO_BACKGROUND = 0x00ff00
LOGO_FOREGROUND = 0xff00ff
DEADLINE = 20.0
XWD_TO_PNG = os.path.join(SCRIPTS, 'xwd-to-png.py')


def declared_polkit_actions():
    with open(INSTALLED.policy) as f:
        text = f.read()
    return {part.split('"', 1)[0] for part in text.split('<action id="')[1:]}


def children_of(pid):
    """The process IDs whose parent is `pid`."""
    children = []
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open('/proc/%s/stat' % entry) as f:
                stat = f.read()
        except OSError:
            continue
        # The command name may hold spaces; the fields after its closing parenthesis do not.
        if int(stat[stat.rindex(')') + 2:].split()[1]) == pid:
            children.append(int(entry))
    return children


def end_process(pid):
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        pass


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


def monitors():
    """The RandR monitors as (x, y, width, height); the whole screen when RandR lists none."""
    run = subprocess.run(['xrandr', '--listmonitors'], capture_output=True, text=True)
    found = []
    for line in run.stdout.splitlines()[1:]:
        fields = line.split()
        if len(fields) < 3:
            continue
        size, _, rest = fields[2].partition('x')
        height, x, y = rest.split('+')
        found.append((int(x), int(y), int(size.split('/')[0]), int(height.split('/')[0])))
    if not found:
        width, height = screen_size()
        found.append((0, 0, width, height))
    return found


def covers(rect, screen):
    x, y, width, height = rect
    sx, sy, swidth, sheight = screen
    return x <= sx and y <= sy and x + width >= sx + swidth and y + height >= sy + sheight


def logo_pixel_counts(xwd_data):
    """How many pixels of a TrueColor xwd screenshot have the logo's two colours."""
    background, foreground = xwd_reader.read(xwd_data).count([LOGO_BACKGROUND, LOGO_FOREGROUND])
    return background, foreground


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
        self.servers = Processes()
        self.polkit = Polkit(self.system, self.servers, answer_from_flag(self.allow_flag))
        # logind, with a witness of what the screen showed when a sleep delay was released.
        self.servers.adopt(self.spawn_server_template(LOGIND_WITNESS, {},
                                                      stdout=subprocess.DEVNULL)[0])
        self.logind_mock = dbus.Interface(self.system.get_object(LOGIND, LOGIND_PATH),
                                          dbusmock.MOCK_IFACE)

        write_protection(os.environ['XDG_CONFIG_HOME'], [(APP_ID, APP_NAME)])
        write_desktop_entry(os.environ['XDG_DATA_HOME'], APP_ID, APP_NAME, 'xlogo', 'XLogo')
        self.logo = None
        self.other = None
        self.tray = None
        self.quellmar = None
        self.addCleanup(self.stop_all)
        if self._testMethodName in self.TRAY_TESTS:
            # openbox has no notification area; a small tray host gives the icon a place.
            self.tray = subprocess.Popen(['trayer', '--edge', 'top', '--align', 'right',
                                          '--widthtype', 'request', '--height', '32',
                                          '--SetDockType', 'true'],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for('the tray host shows its panel', lambda: [
                w for w in client_windows() if 'trayer' in xprop('-id', str(w), 'WM_CLASS').lower()])
        # The installed program, finding its own installed desktop entry and polkit actions.
        env = dict(os.environ)
        env['XDG_DATA_DIRS'] = INSTALLED.data + ':' + env.get('XDG_DATA_DIRS', '/usr/share')
        if self._testMethodName in self.ATSPI_TESTS:
            # Driven through its controls' accessible names, as a screen reader user would.
            env['QT_LINUX_ACCESSIBILITY_ALWAYS_ON'] = '1'
        args = ['--background'] if self._testMethodName in self.BACKGROUND_TESTS else []
        self.program = Quellmar(Processes(), INSTALLED.program, args, env=env,
                                session=self.session)
        self.quellmar = self.program.process
        self.program.wait_ready()
        if self._testMethodName in self.ATSPI_TESTS:
            wait_for('Quellmar on the accessibility bus', lambda: subprocess.run(
                [sys.executable, ATSPI_TOOL, 'dump'], capture_output=True).returncode == 0)

    TRAY_TESTS = {'test_quit_from_the_tray_asks_the_owner'}
    BACKGROUND_TESTS = {'test_background_start_opens_no_window_and_the_class_is_the_desktop_id'}
    ATSPI_TESTS = {'test_the_guides_try_it_step_opens_the_app_behind_its_shield'}

    def press(self, *names):
        """Presses each named control of Quellmar's window in turn, through at-spi."""
        for name in names:
            wait_for('the control %r is there to press' % name, lambda: subprocess.run(
                [sys.executable, ATSPI_TOOL, 'press', name], capture_output=True).returncode == 0)

    def stop_all(self):
        for process in (self.logo, self.other, self.quellmar, self.tray):
            if process:
                end(process)
        self.servers.stop()
        self.work.cleanup()

    # ---- observations ----
    def properties(self):
        return self.program.properties()

    def status(self):
        return self.program.status()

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

    def shield_rects(self):
        """Quellmar's viewable managed windows that each cover at least one whole monitor.

        A window manager that learns of a new monitor late (openbox follows Xinerama, not RandR
        monitors) may stretch a panel over the whole screen: it then covers more, not less.
        """
        screens = monitors()
        found = {}
        for window in windows_of(self.quellmar.pid):
            info = geometry(window)
            if info.get('Map State') != 'IsViewable':
                continue
            try:
                x, y = int(info['Absolute upper-left X']), int(info['Absolute upper-left Y'])
                rect = (x, y, int(info['Width']), int(info['Height']))
            except (KeyError, ValueError):
                continue
            if any(covers(rect, screen) for screen in screens):
                found[window] = rect
        return found

    def shield_windows(self):
        return list(self.shield_rects())

    def shield_covers_every_monitor(self):
        rects = self.shield_rects().values()
        return bool(rects) and all(any(covers(rect, screen) for rect in rects)
                                   for screen in monitors())

    def authority_calls(self):
        return self.polkit.prompts()

    def screenshot(self, name):
        """The root window's pixels now (xwd); kept as a PNG artifact when a folder is given."""
        raw = os.path.join(self.work.name, name + '.xwd')
        subprocess.run(['xwd', '-root', '-silent', '-out', raw], check=True)
        with open(raw, 'rb') as f:
            data = f.read()
        if ARTIFACTS:
            os.makedirs(ARTIFACTS, exist_ok=True)
            subprocess.run([sys.executable, XWD_TO_PNG, raw,
                            os.path.join(ARTIFACTS, name + '.png')], check=False)
        return data

    def start_logo(self):
        """Starts the protected app in the foreground, as a person launching it would.

        Quellmar hides it at once, puts up the shield and asks the authority once, which says
        no unless the test allowed it.
        """
        calls_before = len(self.authority_calls())
        self.logo = subprocess.Popen(['xlogo', '-bg', '#%06x' % LOGO_BACKGROUND,
                                      '-fg', '#%06x' % LOGO_FOREGROUND],
                                     stderr=subprocess.DEVNULL)
        wait_for('the test app shows a window', self.logo_windows)
        wait_for('the protected app is iconified', self.logo_hidden)
        wait_for('the shield covers every monitor', self.shield_covers_every_monitor)
        wait_for('the authority is asked at launch',
                 lambda: len(self.authority_calls()) > calls_before)

    def unlocked_logo_in_front(self):
        """Starts the protected app and unlocks it with the owner's yes; it ends in front."""
        self.start_logo()
        self.unlock_from_shield()

    # ---- the scenario ----
    def test_lock_unlock_relock(self):
        # Launched in front, it is hidden behind the shield; the authority is asked at once and
        # says no.
        self.start_logo()
        self.assertIn(APP_NAME + ' needs authentication', self.status())
        self.assertEqual(logo_pixel_counts(self.screenshot('shield')), (0, 0),
                         'a pixel of the locked app shows')
        self.assertTrue(self.shield_covers_every_monitor())

        # A refused prompt keeps it locked: hidden, shield up, not unlocked. (Held for a while,
        # checked all along, because a wrong unlock would come right after the answer.)
        end = time.monotonic() + 2.0
        while time.monotonic() < end:
            self.assertTrue(self.logo_hidden(), 'a refused prompt unlocked the app')
            self.assertTrue(self.shield_windows(), 'a refused prompt took the shield down')
            time.sleep(0.1)
        self.assertNotIn('unlocked', self.status())
        self.assertEqual(len(self.authority_calls()), 1, 'one activation, one prompt')
        self.assertIn(self.authority_calls()[0][2][1], declared_polkit_actions())

        # The owner authenticates: Return on the shield asks again, and the authority says yes.
        # The request checks even root's authorization (flag 0x2 with user interaction 0x1).
        self.unlock_from_shield()
        # The same reading finds the app once it may show: the check above can see it. The app
        # repaints after its restore in its own time, so this waits for the paint.
        wait_for('the unlocked app is painted on the screen', lambda: all(
            count > 0 for count in logo_pixel_counts(self.screenshot('unlocked'))))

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
        run = subprocess.run([INSTALLED.program, '--lock-all'], capture_output=True, text=True,
                             timeout=30)
        self.assertEqual(run.returncode, 0, run.stderr)
        wait_for('the app is hidden again after --lock-all', self.logo_hidden)
        wait_for('the shield is back', self.shield_windows)
        wait_for('the authority is asked after relocking',
                 lambda: len(self.authority_calls()) > calls_before)
        wait_for('the refusal is shown', lambda: self.logo_hidden() and self.shield_windows())
        self.assertNotIn('unlocked', self.status())

    def bring_forward_locked_logo(self, expect_prompt=True):
        """Activates the locked app once, as a taskbar click would; it ends hidden, shield up.

        The window manager restores the iconified window before it makes it active; the one
        request is enough for Quellmar to put up its shield and ask, with the app hidden again.
        """
        calls_before = len(self.authority_calls())
        asked = time.monotonic()
        subprocess.run(['xdotool', 'windowactivate', str(self.logo_windows()[0])], check=False)
        wait_for('the shield covers every monitor', self.shield_covers_every_monitor)
        covered = time.monotonic()
        wait_for('the protected app is iconified', self.logo_hidden)
        hidden = time.monotonic()
        # A figure, not a limit: each poll runs xprop, so it is good to some tens of ms.
        print('[ figure ] activation to shield covering %.0f ms, to app iconified %.0f ms'
              % ((covered - asked) * 1000, (hidden - asked) * 1000), file=sys.stderr)
        if expect_prompt:
            wait_for('the authority is asked once',
                     lambda: len(self.authority_calls()) > calls_before)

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

    def test_sleep_hides_everything_before_the_delay_is_released(self):
        self.unlocked_logo_in_front()
        wait_for('Quellmar holds a sleep delay', lambda: [
            i for i in self.logind_mock_manager().ListInhibitors()
            if (str(i[0]), str(i[3])) == ('sleep', 'delay')])
        # The stand-in logind reads the app's window state the moment the delay is let go.
        self.logind_mock.WitnessWindows(dbus.Array(self.logo_windows(), signature='u'))
        self.assertFalse(self.logo_hidden())
        self.logind_mock.EmitSignal(LOGIND_IFACE, 'PrepareForSleep', 'b', [True])
        releases = wait_for('the sleep delay is released', self.logind_mock.GetReleases)
        what, mode, found, iconic = releases[0]
        self.assertEqual((str(what), str(mode)), ('sleep', 'delay'))
        self.assertTrue(found, 'the witness saw no window of the app')
        self.assertTrue(iconic, 'the app still showed when the system was let sleep')
        self.assertNotIn('unlocked', self.status())
        # After resume the delay is taken again for the next sleep, and the app stays hidden.
        self.logind_mock.EmitSignal(LOGIND_IFACE, 'PrepareForSleep', 'b', [False])
        wait_for('a new sleep delay is held', lambda: [
            i for i in self.logind_mock_manager().ListInhibitors()
            if (str(i[0]), str(i[3])) == ('sleep', 'delay')])
        self.assertTrue(self.logo_hidden())

    def logind_mock_manager(self):
        return dbus.Interface(self.system.get_object(LOGIND, LOGIND_PATH), LOGIND_IFACE)

    def test_a_new_monitor_relocks_and_the_shield_covers_both(self):
        self.unlocked_logo_in_front()
        width, height = screen_size()
        half = width // 2
        # A second monitor appears (one change of the configuration, as when a display is
        # plugged in); it shows the right half of the screen.
        subprocess.run(['xrandr', '--setmonitor', 'QUELLMAR-RIGHT',
                        '%d/100x%d/100+%d+0' % (half, height, half), 'none'], check=True)
        self.addCleanup(subprocess.run, ['xrandr', '--delmonitor', 'QUELLMAR-RIGHT'],
                        check=False)
        self.assertEqual(len(monitors()), 2)
        wait_for('the app is hidden when the displays change', self.logo_hidden)
        wait_for('the unlock is gone', lambda: 'unlocked' not in self.status())
        # Coming back to it finds it locked again: the shield on both monitors and none of its
        # pixels anywhere. (openbox learns of a monitor added this way only from Xinerama, so it
        # stretches both panels over the screen and the shield may not win the focus for the
        # prompt; the app then waits, locked, for a click on Unlock.)
        os.remove(self.allow_flag)
        self.bring_forward_locked_logo(expect_prompt=False)
        # One panel for each monitor.
        self.assertEqual(len(self.shield_windows()), 2)
        self.assertNotIn('unlocked', self.status())
        self.assertEqual(logo_pixel_counts(self.screenshot('shield-two-monitors')), (0, 0),
                         'a pixel of the locked app shows')

    def test_quit_from_the_tray_asks_the_owner(self):
        icon = wait_for('the tray icon is docked', self.tray_icon)
        calls_before = len(self.authority_calls())
        self.choose_quit_from_tray(icon)
        wait_for('the authority is asked to quit',
                 lambda: len(self.authority_calls()) > calls_before)
        call = self.authority_calls()[-1]
        self.assertEqual(str(call[2][1]), 'io.quellmar.Quellmar.quit')
        self.assertIn(str(call[2][1]), declared_polkit_actions())
        # The authority says no: Quellmar stays, protecting. (Held for a while, checked all
        # along, because a wrong quit would come right after the answer.)
        end = time.monotonic() + 2.0
        while time.monotonic() < end:
            self.assertIsNone(self.quellmar.poll(), 'a refused quit ended Quellmar')
            time.sleep(0.1)
        self.assertTrue(self.program.is_enabled())
        # Asked again and approved, it quits normally.
        open(self.allow_flag, 'w').close()
        self.choose_quit_from_tray(wait_for('the tray icon is docked', self.tray_icon))
        self.assertEqual(self.quellmar.wait(DEADLINE), 0)

    def quellmar_viewable_windows(self):
        """Quellmar's viewable windows, managed or not, with their xwininfo."""
        out = subprocess.run(['xdotool', 'search', '--all', '--onlyvisible', '--pid',
                              str(self.quellmar.pid), '--class', 'quellmar'],
                             capture_output=True, text=True).stdout
        return [(int(w), geometry(int(w))) for w in out.split()]

    def tray_icon(self):
        """Quellmar's icon docked in the tray host: its small window."""
        for window, info in self.quellmar_viewable_windows():
            if int(info.get('Width', '0')) <= 64 and int(info.get('Height', '0')) <= 64:
                return window
        return None

    def choose_quit_from_tray(self, icon):
        """A click on the icon opens Quellmar's menu; its last row is "Quit Quellmar…"."""
        subprocess.run(['xdotool', 'mousemove', '--window', str(icon), '4', '4', 'click', '1'],
                       check=False)
        wait_for('the menu is open', self.open_menu)
        subprocess.run(['xdotool', 'key', '--clearmodifiers', 'Up', 'Return'], check=False)

    def open_menu(self):
        """The popup menu: an unmanaged window of Quellmar's that is not the icon."""
        icon = self.tray_icon()
        for window, info in self.quellmar_viewable_windows():
            if window != icon and info.get('Override Redirect State') == 'yes':
                return window
        return None

    def test_a_protected_app_started_in_front_gets_the_shield_and_one_prompt(self):
        # The launch races Quellmar's own windows for the focus: the shield must win it, so the
        # prompt comes without a click, exactly once, and the app stays hidden and locked.
        self.start_logo()
        self.assertEqual(logo_pixel_counts(self.screenshot('shield-at-launch')), (0, 0),
                         'a pixel of the locked app shows')
        end = time.monotonic() + 2.0
        while time.monotonic() < end:
            self.assertTrue(self.logo_hidden(), 'the protected app showed after its launch')
            self.assertTrue(self.shield_windows(), 'the shield went away after the launch')
            time.sleep(0.1)
        self.assertEqual(len(self.authority_calls()), 1, 'one launch, one prompt')
        self.assertIn(APP_NAME + ' needs authentication', self.status())

    def test_a_window_managers_own_restore_asks_for_the_unlock_every_time(self):
        # A shell's overview or dash, or a script, brings a window forward inside the window
        # manager: no _NET_ACTIVE_WINDOW request passes through the root. openbox does the same
        # for an iconified window whose client maps it again: it restores it and activates it.
        # Each time, the locked app must be hidden again, its shield put up and the owner asked;
        # a silent hide would lose the owner's click. Rounds: QUELLMAR_E2E_RESTORE_ROUNDS.
        rounds = int(os.environ.get('QUELLMAR_E2E_RESTORE_ROUNDS', '5'))
        self.start_logo()
        asked = 0
        for _ in range(rounds):
            # The owner steps back from the shield (Escape), which takes it down.
            shield = wait_for('the shield is up', self.shield_windows)[0]
            subprocess.run(['xdotool', 'windowactivate', str(shield)], check=False)
            subprocess.run(['xdotool', 'key', '--clearmodifiers', 'Escape'], check=False)
            wait_for('the shield is gone', lambda: not self.shield_windows())
            wait_for('the app is still hidden', self.logo_hidden)
            calls_before = len(self.authority_calls())
            subprocess.run(['xdotool', 'windowmap', str(self.logo_windows()[0])], check=False)
            try:
                wait_for('the owner is asked', lambda: len(self.authority_calls()) > calls_before,
                         deadline=10)
                asked += 1
            except AssertionError:
                pass
            wait_for('the app is hidden again', self.logo_hidden)
            self.assertNotIn('unlocked', self.status())
            if len(self.authority_calls()) == calls_before:
                # The click was lost: the shield never came. Brought forward the ordinary way,
                # the next round starts where the others do.
                self.bring_forward_locked_logo()
        print('[ figure ] window manager\'s own restore of a locked app: the owner was asked '
              'in %d of %d rounds' % (asked, rounds), file=sys.stderr)
        self.assertEqual(asked, rounds, 'a restore by the window manager lost the owner\'s click')

    def test_the_guides_try_it_step_opens_the_app_behind_its_shield(self):
        # The guide, reviewing the saved setup, reaches its "Try it" step, and its button opens
        # the protected app. Quellmar's own window is in front when the app starts, so the window
        # manager may keep the new window behind it: it must still get its shield and one prompt
        # at once, never a silent hide.
        self.press('Show Setup…', 'Review Setup', 'Continue')
        wait_for('the rules step', lambda: 'Step 3 of 5' in subprocess.run(
            [sys.executable, ATSPI_TOOL, 'dump'], capture_output=True, text=True).stdout)
        self.press('Continue')
        self.assertEqual(self.authority_calls(), [])
        self.press('Open ' + APP_NAME)
        wait_for('the app shows a window', self.logo_windows)
        # Started by Quellmar, so its child: ended by its process ID when the test ends.
        for pid in children_of(self.quellmar.pid):
            self.addCleanup(end_process, pid)
        wait_for('the protected app is iconified', self.logo_hidden)
        wait_for('the shield covers every monitor', self.shield_covers_every_monitor)
        wait_for('the authority is asked once the app opens', self.authority_calls)
        self.assertIn(APP_NAME + ' needs authentication', self.status())
        self.screenshot('try-it-shield')
        end = time.monotonic() + 2.0
        while time.monotonic() < end:
            self.assertTrue(self.logo_hidden(), 'the opened app showed without authentication')
            self.assertTrue(self.shield_windows(), 'the shield went away')
            time.sleep(0.1)
        self.assertEqual(len(self.authority_calls()), 1, 'one open, one prompt')
        # The owner says yes: the app comes to the front.
        self.unlock_from_shield()

    def test_second_start_and_lock_all_without_quellmar(self):
        # A second start hands over to the first and ends without a second coordinator.
        run = subprocess.run([INSTALLED.program], capture_output=True, text=True, timeout=30)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIsNone(self.quellmar.poll())
        self.stop_quellmar()
        # With no Quellmar running, --lock-all says so and fails.
        run = subprocess.run([INSTALLED.program, '--lock-all'], capture_output=True, text=True,
                             timeout=30)
        self.assertNotEqual(run.returncode, 0)
        self.assertIn('Quellmar is not running', run.stderr)

    def test_background_start_opens_no_window_and_the_class_is_the_desktop_id(self):
        # Started with --background (the login autostart), and started so again: no window.
        run = subprocess.run([INSTALLED.program, '--background'], capture_output=True, text=True,
                             timeout=30)
        self.assertEqual(run.returncode, 0, run.stderr)
        end = time.monotonic() + 2.0
        while time.monotonic() < end:
            self.assertEqual(windows_of(self.quellmar.pid), [], 'a window opened')
            time.sleep(0.1)
        # A plain start asks the running one for its window, which docks match to the entry.
        run = subprocess.run([INSTALLED.program], capture_output=True, text=True, timeout=30)
        self.assertEqual(run.returncode, 0, run.stderr)
        window = wait_for('the main window', lambda: windows_of(self.quellmar.pid))[0]
        self.assertIn('"io.quellmar.Quellmar"', xprop('-id', str(window), 'WM_CLASS'))
        entry = os.path.join(INSTALLED.data, 'applications', 'io.quellmar.Quellmar.desktop')
        with open(entry) as f:
            self.assertIn('StartupWMClass=io.quellmar.Quellmar\n', f.read())

    def stop_quellmar(self):
        # The session's signal at logout ends the process as usual, protection or not.
        self.quellmar.send_signal(signal.SIGTERM)
        self.assertEqual(self.quellmar.wait(20), -signal.SIGTERM)


if __name__ == '__main__':
    INSTALLED = Installation(sys.argv[1], sys.argv[2])
    ARTIFACTS = sys.argv[3] if len(sys.argv) > 3 else None
    try:
        result = unittest.main(argv=[sys.argv[0], '-v'] + sys.argv[4:], exit=False).result
    finally:
        INSTALLED.remove()
    sys.exit(0 if result.wasSuccessful() else 1)
