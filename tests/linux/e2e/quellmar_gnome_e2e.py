#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The installed quellmar and its GNOME Shell extension in a GNOME Wayland session (with Xwayland):
gnome-shell --headless on a private session bus, with dbusmock's logind, a polkit authority that
talks to the Shell's authentication agent, and AccountsService on a private system bus.

The Shell finds the extension where the build installed it (a system data folder beside the
installed quellmar, which is the program it trusts), enabled through a GSettings keyfile, beside a
witness extension of the test's own in a private XDG_DATA_HOME that reports what the Shell shows
(windows, the shield's actors, the modal dialogs, their stacking, the colour of painted frames at
a point), acts as another client, and can do so the moment the Shell disables Quellmar's
extension. Screenshots come from the Shell's screenshot service (the test holds one of the names
it serves).

    quellmar_gnome_e2e.py CMAKE BUILD_DIR TEST_APP ARTIFACTS [TEST...]
"""

import json
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import dbus
import dbusmock

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'scripts'))
from quellmar_desktop import (Installation, Processes, Quellmar, end, private_folders,  # noqa: E402
                              write_desktop_entry, write_protection)
import png_pixels  # noqa: E402
import quellmar_desktop  # noqa: E402

INSTALLED = None
TEST_APP = None
ARTIFACTS = None
UUID = 'quellmar@quellmar.io'
WITNESS_UUID = 'quellmar-e2e-witness@quellmar.io'
APP = 'org.example.GnomeTest'
APP_ID = APP + '.desktop'
APP_NAME = 'Gnome Test'
OTHER = 'org.example.GnomeOther'
# One-colour apps (tests/linux/e2e/gnome/colour_app.py): a native Wayland one and one on Xwayland.
COLOUR = 'ff00c8'
COLOUR_APPS = {'wayland': ('org.example.GnomeColour', 'Colour Test'),
               'x11': ('org.example.GnomeColourX', 'Colour X Test')}
COLOUR_APP = os.path.join(HERE, 'gnome', 'colour_app.py')
# The Shell's views of windows that the witness opens (see its View).
VIEWS = ('overview', 'windows', 'thumbnails')
NEUTRAL = '%s \u00b7 New notification'
# What the Shell's views write for a locked app's window in place of its title.
LOCKED_CAPTION = '%s \u00b7 Locked'
BUS_NAME = 'io.quellmar.Quellmar'
BUS_PATH = '/io/quellmar/Quellmar'
BRIDGE_PATH = '/io/quellmar/Quellmar/GnomeShellBridge'
BRIDGE_IFACE = 'io.quellmar.GnomeShellBridge1'
UNAVAILABLE = 'Protection is unavailable in this session'
SESSION_ID = 'qe2e'
DEADLINE = 30.0
WIDTH, HEIGHT = 1280, 720


WITNESS = None
# What the test app fills its windows with, so a screenshot can tell it apart from the desktop,
# the Shell and any shield.
APP_COLOR = (255, 0, 255)


def near(rgb, color):
    return all(abs(a - b) <= 12 for a, b in zip(rgb, color))


def monitored(log):
    """What dbus-monitor printed, as (time, kind, value): Quellmar's announced "Status", and
    the Shell's "state" of Quellmar's extension."""
    events, stamp, lines = [], None, log.splitlines()
    ours = False
    for i, line in enumerate(lines):
        text = line.strip()
        if line.startswith('signal time='):
            stamp = float(line.split('time=')[1].split()[0])
            ours = 'member=PropertiesChanged' in line
        elif stamp is None:
            continue
        elif text == 'string "%s"' % UUID:
            ours = True
        elif ours and text in ('string "Status"', 'string "state"') and i + 1 < len(lines):
            value = lines[i + 1].strip()
            if text == 'string "Status"' and 'string "' in value:
                events.append((stamp, 'Status', value.split('string "', 1)[1][:-1]))
            elif text == 'string "state"' and 'double' in value:
                events.append((stamp, 'state', int(float(value.split()[-1]))))
    return events


class TimedOut(AssertionError):
    """A wait that ran out, with what the Shell showed at that moment."""

    def __init__(self, what):
        seen = ''
        if WITNESS is not None:
            try:
                seen = '; the Shell shows ' + json.dumps(WITNESS())
            except Exception as e:  # the witness itself may be what failed
                seen = '; no witness: %s' % e
        super().__init__(what + seen)


def wait_for(what, check, deadline=DEADLINE):
    return quellmar_desktop.wait_for(what, check, deadline, error=TimedOut)


def bus_service_command(name):
    """The command a session bus runs to start NAME, from the service file that names it."""
    path = '/usr/share/dbus-1/services/%s.service' % name
    with open(path) as f:
        for line in f:
            if line.startswith('Exec='):
                return shlex.split(line[len('Exec='):])
    raise AssertionError('%s names no command' % path)


class SessionScope:
    """A logind-style session scope for gnome-shell's process: the Shell's authentication agent
    registers for the session its process belongs to, which libsystemd reads from the cgroup."""

    def __init__(self):
        self.path = None
        for root in ('/sys/fs/cgroup/unified', '/sys/fs/cgroup'):
            if os.path.exists(os.path.join(root, 'cgroup.procs')):
                slice_path = os.path.join(root, 'quellmar-e2e-%d.slice' % os.getpid())
                os.makedirs(slice_path, exist_ok=True)
                self.slice = slice_path
                self.path = os.path.join(slice_path, 'session-%s.scope' % SESSION_ID)
                os.makedirs(self.path, exist_ok=True)
                return
        raise unittest.SkipTest('no cgroup hierarchy to give gnome-shell a session')

    def enter(self):
        with open(os.path.join(self.path, 'cgroup.procs'), 'w') as f:
            f.write(str(os.getpid()))

    def remove(self):
        for path in (self.path, self.slice):
            try:
                os.rmdir(path)
            except OSError:
                pass


class QuellmarOnGnome(dbusmock.DBusTestCase):
    # GNOME on X11: the Shell composites an Xvfb of its own (gnome-shell --x11), and Quellmar
    # runs its X11 backend there, the extension only veiling. `wayland_env` is then the X11
    # session's environment.
    x11 = False

    @classmethod
    def setUpClass(cls):
        cls.start_system_bus()
        cls.start_session_bus()
        cls.system = cls.get_dbus(system_bus=True)
        cls.session = cls.get_dbus(system_bus=False)

    def setUp(self):
        self.started = time.monotonic()
        self.work = tempfile.mkdtemp(prefix='quellmar-gnome-e2e-')
        self.processes = Processes()
        self.servers = Processes()
        self.scope = None
        self.shell = None
        self.shell_log_path = None
        self.addCleanup(self.stop_all)
        uid = os.getuid()
        user = os.environ.get('USER') or ('root' if uid == 0 else 'user')
        logind, logind_object = self.spawn_server_template('logind', {}, subprocess.DEVNULL,
                                                           system_bus=True)
        self.servers.adopt(logind)
        dbus.Interface(logind_object, dbusmock.MOCK_IFACE).AddSession(
            SESSION_ID, 'seat0', dbus.UInt32(uid), user, True)
        polkit, polkit_object = self.spawn_server_template(
            os.path.join(HERE, 'gnome', 'polkit_agent_template.py'), {'uid': uid},
            subprocess.DEVNULL, system_bus=True)
        self.servers.adopt(polkit)
        self.polkit = dbus.Interface(polkit_object, dbusmock.MOCK_IFACE)
        self.start_accounts(uid, user)

        env = dict(os.environ, **private_folders(self.work),
                   XDG_DATA_DIRS=INSTALLED.data + ':/usr/share', GSETTINGS_BACKEND='keyfile',
                   XDG_SESSION_ID=SESSION_ID,
                   XDG_SESSION_TYPE='x11' if self.x11 else 'wayland',
                   XDG_CURRENT_DESKTOP='GNOME', NO_AT_BRIDGE='1')
        for name in ('DISPLAY', 'QT_QPA_PLATFORM', 'WAYLAND_DISPLAY'):
            env.pop(name, None)
        self.env = env
        write_protection(env['XDG_CONFIG_HOME'], [(APP_ID, APP_NAME)] + [
            (app + '.desktop', name) for app, name in COLOUR_APPS.values()])
        for app, name in ((APP, APP_NAME), (OTHER, 'Other'), *COLOUR_APPS.values()):
            write_desktop_entry(env['XDG_DATA_HOME'], app + '.desktop', name,
                                '%s %s' % (TEST_APP, app))
        self.install_extensions()
        # The screenshot service serves the holders of a few names; this test's connection holds
        # one, taken before the Shell starts (the Shell learns its owner from the first answer)
        # and given up with the connection at the end: the session bus outlives the test, and a
        # name an earlier test still held would leave this one queued behind it, and refused.
        self.shooter_bus = dbus.bus.BusConnection(os.environ['DBUS_SESSION_BUS_ADDRESS'])
        self.addCleanup(self.shooter_bus.close)
        self.assertEqual(self.shooter_bus.request_name('org.gnome.Screenshot'),
                         dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER)
        self.start_shell()
        self.wayland_env = (dict(env, DISPLAY=self.xvfb.display) if self.x11 else
                            dict(env, WAYLAND_DISPLAY='wayland-0'))
        # Started as the login autostart starts it, without its window: the tests start apps
        # as processes, without the activation token a launcher hands them, and GNOME 48 keeps
        # such a new window behind one already in front; it would then be locked unseen, with
        # no prompt, instead of starting in front as the tests mean.
        self.quellmar = Quellmar(self.processes, INSTALLED.program, ['--background'],
                                 env=self.wayland_env, session=self.session, quiet=False)
        self.quellmar.wait_ready(error=TimedOut)
        if self.x11:
            # The X11 backend protects at once; the status claims the Shell's views once the
            # extension holds the list.
            wait_for('the extension veils', lambda: self.status() == 'Protection is on')
        else:
            wait_for('the extension said hello', lambda: self.status() != UNAVAILABLE)
        self.setup_seconds = time.monotonic() - self.started
        global WITNESS
        WITNESS = self.witness

    # ---- the private desktop ----
    def start_accounts(self, uid, user):
        """AccountsService with one user whose password mode is "none": the Shell's dialog then
        asks only to confirm, without a PAM helper."""
        accounts = self.spawn_server(
            'org.freedesktop.Accounts', '/org/freedesktop/Accounts', 'org.freedesktop.Accounts',
            system_bus=True, stdout=subprocess.DEVNULL)
        self.servers.adopt(accounts)
        mock = dbus.Interface(self.system.get_object('org.freedesktop.Accounts',
                                                     '/org/freedesktop/Accounts'),
                              dbusmock.MOCK_IFACE)
        user_path = '/org/freedesktop/Accounts/User%d' % uid
        mock.AddProperties('org.freedesktop.Accounts', {
            'DaemonVersion': '22.08', 'HasNoUsers': False, 'HasMultipleUsers': False,
            'AutomaticLoginUsers': dbus.Array([], signature='o')})
        mock.AddMethod('org.freedesktop.Accounts', 'FindUserByName', 's', 'o',
                       'ret = %r' % user_path)
        mock.AddMethod('org.freedesktop.Accounts', 'FindUserById', 'x', 'o', 'ret = %r' % user_path)
        mock.AddMethod('org.freedesktop.Accounts', 'ListCachedUsers', '', 'ao',
                       'ret = [%r]' % user_path)
        mock.AddObject(user_path, 'org.freedesktop.Accounts.User', {
            'Uid': dbus.UInt64(uid), 'UserName': user, 'RealName': 'Quellmar Tester',
            'AccountType': dbus.Int32(1), 'HomeDirectory': '/tmp', 'Shell': '/bin/sh',
            'Email': '', 'Language': '', 'Session': '', 'SessionType': '', 'XSession': '',
            'FormatsLocale': '', 'InputSources': dbus.Array([], signature='a{ss}'),
            'Location': '', 'LoginFrequency': dbus.UInt64(0), 'LoginTime': dbus.Int64(0),
            'LoginHistory': dbus.Array([], signature='(xxa{sv})'), 'IconFile': '',
            'Saved': True, 'Locked': False, 'PasswordMode': dbus.Int32(2), 'PasswordHint': '',
            'AutomaticLogin': False, 'SystemAccount': False, 'LocalAccount': True}, [])

    def install_extensions(self):
        # Quellmar's stays in the installation, found through XDG_DATA_DIRS; the witness, in the
        # user's folder, is loaded first, so switching Quellmar's off leaves the witness running.
        extensions = os.path.join(self.env['XDG_DATA_HOME'], 'gnome-shell', 'extensions')
        os.makedirs(extensions)
        self.assertTrue(os.path.exists(os.path.join(INSTALLED.data, 'gnome-shell', 'extensions',
                                                    UUID, 'extension.js')))
        # Generated by the build in the form of Quellmar's own extension (gnome/witness/).
        shutil.copytree(os.environ['QUELLMAR_E2E_GNOME_WITNESS'],
                        os.path.join(extensions, WITNESS_UUID))
        keyfile = os.path.join(self.env['XDG_CONFIG_HOME'], 'glib-2.0', 'settings', 'keyfile')
        os.makedirs(os.path.dirname(keyfile))
        with open(keyfile, 'w') as f:
            f.write("[org/gnome/shell]\nenabled-extensions=['%s', '%s']\n"
                    "disable-user-extensions=false\n" % (UUID, WITNESS_UUID))

    def start_shell(self):
        self.scope = SessionScope()
        self.shell_log_path = os.path.join(self.work, 'gnome-shell.log')
        self.shell_log = open(self.shell_log_path, 'w')
        if self.x11:
            self.xvfb = self.servers.adopt(quellmar_desktop.start_xvfb(
                (WIDTH, HEIGHT), os.path.join(self.work, 'xvfb.log')))
            command = ['gnome-shell', '--x11']
            env = dict(self.env, DISPLAY=self.xvfb.display)
        else:
            command = ['gnome-shell', '--headless', '--wayland', '--virtual-monitor',
                       '%dx%d' % (WIDTH, HEIGHT)]
            env = self.env
        self.shell = subprocess.Popen(command, env=env, stdout=self.shell_log,
                                      stderr=subprocess.STDOUT, preexec_fn=self.scope.enter)
        wait_for('GNOME Shell on the session bus', lambda: self.session.name_has_owner(
            'org.gnome.Shell'))
        wait_for('the witness extension', lambda: self.session.name_has_owner(
            'io.quellmar.E2EWitness'))
        wait_for("the Shell's authentication agent", lambda: bool(self.polkit.HasAgent()))

    def stop_all(self):
        self.processes.stop()
        if self.shell is not None:
            # gnome-shell sometimes crashes on the way out; that is its teardown, not a verdict.
            end(self.shell, grace=15)
            self.shell_log.close()
            if self.shell.returncode not in (0, 1, -signal.SIGTERM, -signal.SIGSEGV):
                print('gnome-shell ended with %d' % self.shell.returncode, file=sys.stderr)
        self.servers.stop()
        if self.scope is not None:
            self.scope.remove()
        if not self._outcome_ok() and self.shell_log_path:
            # What each side said, for the failure's reader.
            for name in sorted(os.listdir(self.work)):
                if name.endswith('.log'):
                    with open(os.path.join(self.work, name), errors='replace') as f:
                        sys.stderr.write('---- %s\n%s\n' % (name, f.read()[-3000:]))
        shutil.rmtree(self.work, ignore_errors=True)

    def _outcome_ok(self):
        outcome = getattr(self, '_outcome', None)
        result = getattr(outcome, 'result', None)
        return result is None or (not result.failures and not result.errors)

    # ---- what the Shell shows ----
    def witness_object(self):
        return self.session.get_object('io.quellmar.E2EWitness', '/io/quellmar/E2EWitness')

    def witness(self):
        return json.loads(str(self.witness_object().State(
            dbus_interface='io.quellmar.E2EWitness')))

    def menu(self):
        return json.loads(str(self.witness_object().Menu(dbus_interface='io.quellmar.E2EWitness')))

    def another_client(self, app, focus):
        """Another program restores the app's windows (and focuses one): a dock click."""
        self.witness_object().Act(app, focus, dbus_interface='io.quellmar.E2EWitness')

    def app_windows(self, app=APP_ID, state=None):
        state = state or self.witness()
        return [w for w in state['windows'] if w['app'] == app]

    def app_hidden(self, state=None, app=APP_ID):
        windows = self.app_windows(app, state=state)
        return bool(windows) and all(w['minimized'] for w in windows)

    def app_in_front(self, app=APP_ID):
        windows = self.app_windows(app)
        return bool(windows) and any(w['focused'] for w in windows) and not any(
            w['minimized'] for w in windows)

    def shield_covers(self, state=None):
        """One opaque shield actor per monitor, each covering it, just below the modal dialogs."""
        state = state or self.witness()
        shields = [s for s in state['shields'] if s['visible']]
        if not shields or len(shields) != len(state['monitors']):
            return False
        below = all(s['index'] < state['modalDialogIndex'] for s in shields)
        covers = all(any(s['x'] <= m['x'] and s['y'] <= m['y'] and
                         s['x'] + s['width'] >= m['x'] + m['width'] and
                         s['y'] + s['height'] >= m['y'] + m['height'] for s in shields)
                     for m in state['monitors'])
        return below and covers

    def dialog_above_shield(self, state=None):
        state = state or self.witness()
        # Opened (ModalDialog.State.OPENED is 0) and faded in.
        return self.shield_covers(state) and any(
            'AuthenticationDialog' in d['type'] and d['state'] == 0 and d['opacity'] == 255
            for d in state['dialogs'])

    def screenshot(self, name):
        """The Shell's screenshot service serves only a few callers by name: the test holds one."""
        if not self.session.name_has_owner('org.gnome.Shell.Screenshot'):
            return None
        path = os.path.join(ARTIFACTS, 'gnome-' + name + '.png')
        shooter = self.shooter_bus.get_object('org.gnome.Shell.Screenshot',
                                              '/org/gnome/Shell/Screenshot')
        ok, written = shooter.Screenshot(False, False, path,
                                         dbus_interface='org.gnome.Shell.Screenshot')
        return str(written) if ok else None

    # ---- Quellmar ----
    def status(self):
        return self.quellmar.status()

    def prompts(self):
        return len(self.polkit.Prompts())

    def hold(self, what, check, seconds=2.0):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.assertTrue(check(), what)
            time.sleep(0.1)

    def launch(self, app=APP, windows=1, color=APP_COLOR):
        return self.processes.start([TEST_APP, app, str(windows)],
                                    dict(self.wayland_env,
                                         QT_QPA_PLATFORM='xcb' if self.x11 else 'wayland',
                                         QUELLMAR_TEST_COLOUR='#%02x%02x%02x' % color))

    def extensions(self):
        return dbus.Interface(self.session.get_object('org.gnome.Shell', '/org/gnome/Shell'),
                              'org.gnome.Shell.Extensions')

    def extension_state(self):
        return int(self.extensions().GetExtensionInfo(UUID).get('state', 0))

    def shows_app(self, window, color=APP_COLOR):
        """A screenshot of a few pixels at the window's centre shows the test app's colour."""
        frame = window['frame']
        if frame['width'] < 8 or frame['height'] < 8 or frame['x'] < 0 or frame['y'] < 0:
            return False  # not placed yet
        path = os.path.join(self.work, 'area.png')
        shooter = self.shooter_bus.get_object('org.gnome.Shell.Screenshot',
                                              '/org/gnome/Shell/Screenshot')
        ok, written = shooter.ScreenshotArea(
            frame['x'] + frame['width'] // 2 - 2, frame['y'] + frame['height'] // 2 - 2, 4, 4,
            False, path, dbus_interface='org.gnome.Shell.Screenshot')
        self.assertTrue(ok, 'the Shell took the screenshot')
        return png_pixels.count(str(written), '%02x%02x%02x' % color, tolerance=12) == 16

    def locked_in_the_background(self):
        """The protected app started: locked and minimized; a prompt that came is refused."""
        self.launch()
        wait_for('the app is minimized', self.app_hidden)
        time.sleep(1.0)
        if self.polkit.Waiting():
            self.polkit.Answer(False)
        wait_for('no dialog', lambda: not self.witness()['dialogs'])
        self.assertTrue(self.app_hidden())
        return self.app_windows()[0]

    # ---- the Shell's views of a locked app ----
    def start_colour_app(self, kind):
        app, _ = COLOUR_APPS[kind]
        env = dict(self.wayland_env)
        if kind == 'x11':
            xwayland = json.loads(str(self.witness_object().Display(
                dbus_interface='io.quellmar.E2EWitness')))
            if not xwayland['display']:
                self.skipTest('the Shell runs no Xwayland')
            env.update(DISPLAY=xwayland['display'], XAUTHORITY=xwayland['xauthority'],
                       GDK_BACKEND='x11')
            env.pop('WAYLAND_DISPLAY', None)
        return self.processes.start(['/usr/bin/python3', COLOUR_APP, app, COLOUR], env,
                                    stdin=subprocess.PIPE, text=True)

    def views(self, app, name):
        """Opens each view in turn; answers, per view, the app's colour in the view's own box and
        on the whole screen, and every text the view holds (its captions)."""
        counts, texts = {}, {}
        for view in VIEWS:
            opened = self.witness_object().View(view, app, dbus_interface='io.quellmar.E2EWitness')
            self.assertTrue(opened, 'the %s opens' % view)
            time.sleep(1.0)  # the overview's and the popups' fade-in, then their layout
            box = json.loads(str(self.witness_object().ViewBox(
                dbus_interface='io.quellmar.E2EWitness')))
            texts[view] = json.loads(str(self.witness_object().ViewTexts(
                dbus_interface='io.quellmar.E2EWitness')))
            shot = self.screenshot('%s-%s' % (name, view))
            self.witness_object().View('', '', dbus_interface='io.quellmar.E2EWitness')
            self.assertIsNotNone(shot, 'a screenshot of the %s' % view)
            counts[view] = (png_pixels.count(shot, COLOUR, box=(box['x'], box['y'], box['width'],
                                                                box['height'])),
                            png_pixels.count(shot, COLOUR))
            time.sleep(0.5)
        return counts, texts

    def retitle(self, process, app, title):
        """The app titles its window TITLE (the window's own title, whatever the views read)."""
        process.stdin.write('title %s\n' % title)
        process.stdin.flush()
        wait_for('the window is titled %r' % title, lambda: [
            w for w in self.app_windows(app) if w['ownTitle'] == title])

    def notify(self, process, title, body):
        process.stdin.write('notify %s|%s\n' % (title, body))
        process.stdin.flush()

    def notifications(self):
        return json.loads(str(self.witness_object().Notifications(
            dbus_interface='io.quellmar.E2EWitness')))

    def start_notification_service(self):
        """The Shell's own notification service (on gjs), which owns org.freedesktop.Notifications
        on the Shell's behalf; a session's bus starts it, the test's private bus does not. It is
        started as a session's bus would, with the command its service file names: GNOME 45 and
        later run it as an ES module (gjs -m), earlier ones as a script."""
        log = open(os.path.join(self.work, 'notifications.log'), 'w')
        self.addCleanup(log.close)
        self.processes.start(bus_service_command('org.gnome.Shell.Notifications'),
                             self.env, quiet=False, stdout=log, stderr=subprocess.STDOUT)
        wait_for('the notification service', lambda: self.session.name_has_owner(
            'org.freedesktop.Notifications'))

    def test_a_locked_app_shows_nothing_of_itself_in_the_shells_views_and_notifications(self):
        self.start_notification_service()
        # Cyan: the edges of its window's text blend into nothing near the colour apps' pink.
        self.launch(OTHER, color=(0, 255, 255))
        wait_for('the other app shows a window', lambda: self.app_windows(OTHER + '.desktop'))
        figures = []
        for kind in ('wayland', 'x11'):
            app, name = COLOUR_APPS[kind]
            app_id = app + '.desktop'
            with self.subTest(kind):
                process = self.start_colour_app(kind)
                # Locked from the start: minimized and veiled; the owner says yes.
                wait_for('the owner is asked', lambda: self.polkit.Waiting() >= 1)
                windows = wait_for('its window is veiled', lambda: [
                    w for w in self.app_windows(app_id) if w['veiled'] and w['minimized']])
                self.assertEqual(windows[0]['x11'], kind == 'x11')
                self.polkit.Answer(True)
                wait_for('it is in front', lambda: self.app_in_front(app_id))
                wait_for('unlocked', lambda: self.status() == name + ' is unlocked')
                wait_for('the shield is gone', lambda: not self.witness()['shields'])
                self.assertFalse(any(w['veiled'] for w in self.app_windows(app_id)),
                                 'unlocked, no veil')

                # Unlocked: every view draws its window and writes its title (the control), and a
                # notification says what the app wrote.
                title = 'Offer to Alice %s.odt' % kind
                self.retitle(process, app_id, title)
                unlocked, unlocked_texts = self.views(app_id, '%s-unlocked' % kind)
                for view, (inside, _) in unlocked.items():
                    self.assertGreater(inside, 1000, 'the %s draws the unlocked app' % view)
                    self.assertIn(title, unlocked_texts[view],
                                  "the %s writes the unlocked window's title" % view)
                self.witness_object().ClearNotifications(dbus_interface='io.quellmar.E2EWitness')
                wait_for('no banner', lambda: not self.notifications()['banner'])
                self.notify(process, 'Alice %s' % kind, 'Meet at five')
                wait_for("the app's own words show in the banner and the list", lambda: (
                    lambda n: 'Alice %s' % kind in n['banner'] and 'Meet at five' in n['list'])(
                        self.notifications()))

                # Left for another app: locked again, minimized and veiled.
                left = time.monotonic()
                self.another_client(OTHER + '.desktop', True)
                wait_for('veiled when left', lambda: self.app_windows(app_id) and all(
                    w['veiled'] for w in self.app_windows(app_id)), deadline=DEADLINE)
                figures.append('%s %.0f ms' % (kind, 1000 * (time.monotonic() - left)))
                wait_for('minimized when left', lambda: self.app_hidden(app=app_id))
                if self.polkit.Waiting():
                    self.polkit.Answer(False)
                wait_for('no shield', lambda: not self.witness()['shields'])
                # Renamed while locked (a new message's subject): neither title shows, only
                # the app's name, as on its veil.
                renamed = 'Re: the secret plan %s' % kind
                self.retitle(process, app_id, renamed)
                locked, locked_texts = self.views(app_id, '%s-locked' % kind)
                for view, (inside, whole) in locked.items():
                    self.assertEqual((inside, whole), (0, 0),
                                     'the %s shows nothing of the locked app' % view)
                self.assertEqual({view: [t for t in texts if title in t or renamed in t]
                                  for view, texts in locked_texts.items()},
                                 {view: [] for view in VIEWS},
                                 'no view writes a title of the locked app')
                self.assertEqual([view for view, texts in locked_texts.items()
                                  if LOCKED_CAPTION % name not in texts], [],
                                 "every view writes the locked app's name in its place")

                # Its notifications, the one shown before and a new one, say only that there is
                # one, in the banner and in the message list.
                self.notify(process, 'Bob %s' % kind, 'The secret plan')
                neutral = NEUTRAL % name
                seen = wait_for('the neutral text shows', lambda: (
                    lambda n: n if neutral in n['banner'] and n['list'].count(neutral) >= 2
                    else None)(self.notifications()))
                shown = json.dumps(seen)
                for secret in ('Alice %s' % kind, 'Bob %s' % kind, 'Meet at five',
                               'The secret plan'):
                    self.assertNotIn(secret, shown)

                # Its veiled window picked in the overview: the owner is asked; a yes unlocks it,
                # the veil is lifted and the notifications say what they said.
                self.assertTrue(self.witness_object().View(
                    'overview', '', dbus_interface='io.quellmar.E2EWitness'))
                time.sleep(1.0)
                # Renamed again while the overview shows it: its caption, which follows the
                # window's title, still says only the app's name.
                forwarded = 'Fwd: the secret plan %s' % kind
                self.retitle(process, app_id, forwarded)
                shown = json.loads(str(self.witness_object().ViewTexts(
                    dbus_interface='io.quellmar.E2EWitness')))
                self.assertFalse([t for t in shown if forwarded in t or renamed in t], shown)
                self.assertIn(LOCKED_CAPTION % name, shown)
                self.assertTrue(self.witness_object().ClickInOverview(
                    app_id, dbus_interface='io.quellmar.E2EWitness'), 'the overview shows it')
                wait_for('the owner is asked again', lambda: self.polkit.Waiting() >= 1)
                self.assertTrue(all(w['veiled'] for w in self.app_windows(app_id)))
                self.polkit.Answer(True)
                wait_for('in front again', lambda: self.app_in_front(app_id))
                wait_for('the veil is lifted', lambda: not any(
                    w['veiled'] for w in self.app_windows(app_id)))
                wait_for("the app's own words are back", lambda: 'The secret plan' in json.dumps(
                    self.notifications()['notifications']))
                # And its window's title, as it is now.
                self.assertTrue(self.witness_object().View(
                    'overview', '', dbus_interface='io.quellmar.E2EWitness'))
                time.sleep(1.0)
                back = json.loads(str(self.witness_object().ViewTexts(
                    dbus_interface='io.quellmar.E2EWitness')))
                self.witness_object().View('', '', dbus_interface='io.quellmar.E2EWitness')
                self.assertIn(forwarded, back, "the overview writes the unlocked window's title")
                self.assertNotIn(LOCKED_CAPTION % name, back)
                print('\ngnome views %s: unlocked %s, locked %s' % (kind, unlocked, locked),
                      file=sys.stderr)
                print('gnome captions %s: unlocked %s, locked %s' % (
                    kind, {view: [t for t in texts if title in t]
                           for view, texts in unlocked_texts.items()},
                    {view: [t for t in texts if name in t]
                     for view, texts in locked_texts.items()}), file=sys.stderr)
                process.stdin.close()
        print('gnome veil time to appear after leaving the app: %s' % ', '.join(figures),
              file=sys.stderr)
        with open(self.shell_log_path, errors='replace') as f:
            errors = [line for line in f if '/%s/extension.js:' % UUID in line]
        self.assertEqual(errors, [])

    # ---- the scenario ----
    def test_locked_on_activation_shield_below_the_prompt_unlock_relock_and_impostor(self):
        self.assertFalse(self.app_windows(), 'nothing of the app before it starts')

        # The protected app starts in front: minimized by the extension, the shield on the
        # monitor, and the Shell's authentication dialog above the shield; one prompt.
        scenario = time.monotonic()
        self.launch()
        wait_for('the owner is asked', lambda: self.polkit.Waiting() >= 1)
        state = wait_for('the dialog shows above the shield', lambda: (
            lambda s: s if self.dialog_above_shield(s) and self.app_hidden(s) else None)(
                self.witness()))
        shot = self.screenshot('prompt-over-shield')
        # The headless renderer paints the dialog's vignette (a shader effect) grey and opaque;
        # a second picture without it shows what is under the dialog: the shield.
        self.witness_object().Lightbox(False, dbus_interface='io.quellmar.E2EWitness')
        time.sleep(0.3)
        self.screenshot('prompt-over-shield-without-vignette')
        self.witness_object().Lightbox(True, dbus_interface='io.quellmar.E2EWitness')
        self.assertTrue(state['dialogs'], 'the authentication dialog is in the modal group')
        self.assertIn(APP_NAME + ' is locked', json.dumps(state['shields']))
        self.assertEqual(self.prompts(), 1, 'one activation, one prompt: %s' % list(
            self.polkit.Prompts()))
        self.assertTrue(state['quellmarIndicator'], 'the top-bar indicator shows')

        # Yes: the dialog goes, the shield goes, the app is back in front and unlocked.
        self.polkit.Answer(True)
        wait_for('the app is back in front', self.app_in_front)
        wait_for('unlocked', lambda: self.status() == APP_NAME + ' is unlocked')
        wait_for('the shield is gone', lambda: not self.witness()['shields'])
        self.assertEqual(self.prompts(), 1)

        # Leaving it for another app relocks it.
        self.launch(OTHER)
        wait_for('the other app shows a window', lambda: self.app_windows(OTHER + '.desktop'))
        self.another_client(OTHER + '.desktop', True)
        wait_for('the app is minimized when left', self.app_hidden)
        wait_for('the unlock is gone', lambda: 'unlocked' not in self.status())
        # A window of the shield may be wanted again; the owner says no this time.
        if self.polkit.Waiting():
            self.polkit.Answer(False)

        # Another client brings it forward: caught, one more prompt, the yes unlocks it again.
        prompts = self.prompts()
        self.another_client(APP_ID, True)
        wait_for('the owner is asked again', lambda: self.polkit.Waiting() >= 1)
        self.assertTrue(self.app_hidden(), 'minimized while the owner is asked')
        self.polkit.Answer(True)
        wait_for('the app is back in front', self.app_in_front)
        wait_for('unlocked', lambda: self.status() == APP_NAME + ' is unlocked')
        self.assertEqual(self.prompts(), prompts + 1)

        # The top bar's "Lock All Apps Now" relocks it at once (as --lock-all does): minimized,
        # the shield back, asked once, refused.
        rows = wait_for('the top bar shows the status', lambda: (
            lambda rows: rows if APP_NAME + ' is unlocked' in rows else None)(
                {row['label']: row for row in self.menu()}))
        self.assertFalse(rows[APP_NAME + ' is unlocked']['sensitive'], 'a line, not a command')
        self.assertTrue(rows['Lock All Apps Now']['visible'] and
                        rows['Lock All Apps Now']['sensitive'])
        self.assertTrue(rows['Turn Off Protection\u2026']['visible'])
        self.assertFalse(rows['Turn On Protection']['visible'])
        prompts = self.prompts()
        self.witness_object().Choose('Lock All Apps Now', dbus_interface='io.quellmar.E2EWitness')
        wait_for('the app is minimized after Lock All Apps Now', self.app_hidden)
        wait_for('the shield is back', self.shield_covers)
        wait_for('the owner is asked', lambda: self.polkit.Waiting() >= 1)
        self.polkit.Answer(False)
        wait_for('the dialog is gone', lambda: not self.witness()['dialogs'])
        self.screenshot('shield-after-refusal')
        self.hold('a refused prompt keeps it minimized behind the shield',
                  lambda: self.app_hidden() and self.shield_covers())
        self.assertEqual(self.prompts(), prompts + 1)
        self.assertNotIn('unlocked', self.status())

        # Another client restores the locked app's windows: undone at once.
        self.another_client(APP_ID, False)
        self.hold('a restore by another client is undone', self.app_hidden, 1.0)

        # A bridge call from another connection is refused, and changes nothing.
        impostor = dbus.bus.BusConnection(os.environ['DBUS_SESSION_BUS_ADDRESS'])
        bridge = impostor.get_object(BUS_NAME, BRIDGE_PATH)
        for method, argument in (
                ('Report', json.dumps({'v': 1, 'session': 'impostor', 'seq': 0, 'kind': 'hello',
                                       't': 0})),
                ('Report', json.dumps({'v': 1, 'session': 'impostor', 'seq': 1, 'kind': 'action',
                                       'name': 'unlock', 't': 0})),
                ('Next', json.dumps({'v': 1, 'session': 'impostor', 'acked': 0}))):
            with self.assertRaises(dbus.DBusException) as refused:
                bridge.get_dbus_method(method, BRIDGE_IFACE)(argument)
            self.assertEqual(refused.exception.get_dbus_name(), BRIDGE_IFACE + '.Refused')
        self.hold('still locked and covered', lambda: self.app_hidden() and self.shield_covers(),
                  1.0)
        self.assertEqual(self.prompts(), prompts + 1)
        self.assertNotEqual(self.status(), UNAVAILABLE, 'the real extension is still connected')

        # The owner quits from the top bar and confirms: the extension stands down before
        # Quellmar ends, so the app comes to the front and stays there with nobody to ask.
        prompts = self.prompts()
        self.witness_object().Choose('Quit Quellmar\u2026', dbus_interface='io.quellmar.E2EWitness')
        wait_for('the owner is asked to quit', lambda: self.polkit.Waiting() >= 1)
        self.polkit.Answer(True)
        wait_for('quellmar has ended', lambda: self.quellmar.process.poll() is not None)
        self.assertEqual(self.quellmar.process.returncode, 0)
        self.assertEqual(self.prompts(), prompts + 1)
        wait_for('the shield is gone after the quit', lambda: not self.witness()['shields'])
        self.another_client(APP_ID, True)
        wait_for('the app comes to the front after the quit', self.app_in_front)
        self.hold('it stays in front without Quellmar', self.app_in_front, 3.0)
        # The extension ran without a JavaScript error or warning: their stacks name its file.
        with open(self.shell_log_path, errors='replace') as f:
            errors = [line for line in f if '/%s/extension.js:' % UUID in line]
        self.assertEqual(errors, [])
        print('\ngnome e2e: start %.1f s, scenario %.1f s, screenshot: %s'
              % (self.setup_seconds, time.monotonic() - scenario, shot), file=sys.stderr)

    def test_a_switched_off_extension_shows_in_the_status_is_turned_back_on_and_covered(self):
        # Without animations a restored window shows whole at once: the worst case.
        subprocess.run(['gsettings', 'set', 'org.gnome.desktop.interface', 'enable-animations',
                        'false'], env=self.env, check=True)
        # The screenshots see a test app where it legitimately shows: one nobody protects.
        other_color = (0, 255, 255)
        self.launch(OTHER, color=other_color)
        wait_for('the other app shows a window', lambda: self.app_windows(OTHER + '.desktop'))
        self.another_client(OTHER + '.desktop', True)
        wait_for('the other app is seen', lambda: self.shows_app(
            self.app_windows(OTHER + '.desktop')[0], other_color))
        # So do the samples of painted frames taken below.
        witness = self.witness_object()
        frame = self.app_windows(OTHER + '.desktop')[0]['frame']
        witness.Sample(frame['x'] + frame['width'] // 2, frame['y'] + frame['height'] // 2, 300,
                       dbus_interface='io.quellmar.E2EWitness')
        time.sleep(0.5)
        calibration = json.loads(str(witness.Samples(dbus_interface='io.quellmar.E2EWitness')))
        self.assertTrue(calibration and all(near(c[1:], other_color) for c in calibration),
                        'the samples see the app in front there: %s' % calibration[:3])
        window = self.locked_in_the_background()
        self.another_client(OTHER + '.desktop', True)
        protected_status = self.status()
        self.assertNotEqual(protected_status, UNAVAILABLE)
        self.assertFalse(self.shows_app(window), 'the locked app is not seen')

        # Quellmar's status changes as they come, and the Shell's word on the extension.
        monitor = subprocess.Popen(
            ['dbus-monitor', '--session', "type='signal',sender='%s',member='PropertiesChanged'"
             % BUS_NAME, "type='signal',interface='org.gnome.Shell.Extensions',"
             "member='ExtensionStateChanged'"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.processes.adopt(monitor)
        time.sleep(0.5)

        # Switched off as the Extensions app does it, and another client restores the locked app
        # the moment the Shell has disabled the extension (inside the Shell, in the same handler:
        # Quellmar turns it back on faster than a client outside could ask). Meanwhile the Shell's
        # screenshot code takes the colour at the window's centre from each painted frame.
        frame = window['frame']
        centre = (frame['x'] + frame['width'] // 2, frame['y'] + frame['height'] // 2)
        witness.ActWhenDisabled(UUID, APP_ID, dbus_interface='io.quellmar.E2EWitness')
        witness.Sample(centre[0], centre[1], 2000, dbus_interface='io.quellmar.E2EWitness')
        switched_off = time.time()
        self.assertTrue(self.extensions().DisableExtension(UUID))
        time.sleep(2.2)
        samples = json.loads(str(witness.Samples(dbus_interface='io.quellmar.E2EWitness')))
        seen = self.witness()
        acted, again = seen['actedAt'] / 1000.0, seen['minimizedAgainAt'] / 1000.0
        self.assertGreater(acted, 0, 'the locked app was restored while the extension was off')
        self.assertEqual(seen['actedOn'][0], {'minimized': False, 'focused': True})
        self.assertGreater(again, acted, 'and minimized again')
        # Frames the Shell painted while the app was restored, and what the samples saw.
        paints = [t / 1000.0 for t in seen['paints'] if acted <= t / 1000.0 <= again]
        wait_for('the extension is on again', lambda: self.extension_state() == 1)
        wait_for('the status is back', lambda: self.status() == protected_status)
        wait_for('the app is minimized again', self.app_hidden)
        self.assertFalse(self.shows_app(window))
        monitor.terminate()
        log = monitor.communicate()[0]

        statuses = [(t, value) for t, kind, value in monitored(log)
                    if kind == 'Status' and t >= switched_off]
        states = [(t, value) for t, kind, value in monitored(log)
                  if kind == 'state' and t >= switched_off]
        left = next((t for t, text in statuses if text != protected_status), None)
        self.assertIsNotNone(left, 'the status changed when the extension was switched off: %s'
                             % statuses)
        back = next((t for t, text in statuses if t > left and text == protected_status), None)
        self.assertIsNotNone(back, 'and came back once it was on again: %s' % statuses)
        # GNOME 45 and later also signal the steps between (7 disabling, 8 enabling) and may
        # restate the state it was in (1) as the switch-off begins: the states it settles in count.
        settled = []
        for _, value in states:
            if value not in (7, 8) and (not settled or settled[-1] != value):
                settled.append(value)
        if settled[:1] == [1]:
            settled.pop(0)
        self.assertEqual(settled[:2], [2, 1], 'switched off, then on again: %s' % states)
        shown = [t / 1000.0 for t, *rgb in samples if near(rgb, APP_COLOR)]
        visible = (shown[-1] - shown[0]) * 1000 if shown else 0.0
        steps = [b[0] - a[0] for a, b in zip(samples, samples[1:])]
        print('\ngnome e2e: switched off: status changed after %.0f ms (%r), extension on again '
              'after %.0f ms, status back after %.0f ms; the locked app was restored %.0f ms after '
              'the switch-off and minimized again %.0f ms later, with %d of the %d frames painted '
              'in 2 s between; '
              'it showed in %d of %d frame samples, over %.0f ms (one sample every %.0f ms)'
              % ((left - switched_off) * 1000, next(text for t, text in statuses if t == left),
                 (states[1][0] - switched_off) * 1000, (back - switched_off) * 1000,
                 (acted - switched_off) * 1000, (again - acted) * 1000, len(paints),
                 len(seen['paints']), len(shown),
                 len(samples), visible, sum(steps) / max(1, len(steps))), file=sys.stderr)

    def test_a_new_owner_of_quellmars_bus_name_gets_no_say(self):
        self.locked_in_the_background()
        # Quellmar is killed; the extension keeps every protected app locked.
        os.kill(self.quellmar.pid, signal.SIGKILL)
        wait_for('quellmar has ended', lambda: self.quellmar.process.poll() is not None)
        self.another_client(APP_ID, True)
        self.hold('restored by another client without Quellmar, minimized again', self.app_hidden,
                  0.5)
        # Another program takes the name and answers the bridge with an empty list.
        impostor = self.servers.adopt(self.spawn_server(BUS_NAME, BRIDGE_PATH, BRIDGE_IFACE,
                                                        stdout=subprocess.DEVNULL))
        mock = dbus.Interface(self.session.get_object(BUS_NAME, BRIDGE_PATH), dbusmock.MOCK_IFACE)
        mock.AddMethod(BRIDGE_IFACE, 'Report', 's', '', '')
        mock.AddMethod(BRIDGE_IFACE, 'Next', 's', 's', 'ret = %r' % json.dumps(
            {'v': 1, 'commands': [{'serial': 1, 'kind': 'state', 'generation': 1,
                                   'quellmarPid': impostor.pid, 'protected': [], 'unlocked': [],
                                   'agentPids': []}]}))
        # Longer than the extension's wait before it looks for Quellmar again.
        for _ in range(3):
            time.sleep(1.5)
            self.another_client(APP_ID, True)
            self.hold('restored by another client, minimized again', self.app_hidden, 0.5)
        self.assertEqual([str(call[1]) for call in mock.GetCalls()], [],
                         'the extension never called the new owner')


if __name__ == '__main__':
    INSTALLED = Installation(sys.argv[1], sys.argv[2])
    TEST_APP = sys.argv[3]
    ARTIFACTS = sys.argv[4]
    os.makedirs(ARTIFACTS, exist_ok=True)
    try:
        result = unittest.main(argv=[sys.argv[0], '-v'] + sys.argv[5:], exit=False).result
    finally:
        INSTALLED.remove()
    sys.exit(0 if result.wasSuccessful() else 1)
