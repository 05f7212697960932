# SPDX-License-Identifier: GPL-3.0-or-later
"""A private desktop for Quellmar to run in, away from the real user's session.

What every program that runs the whole of Quellmar from outside needs (the end-to-end suites, the
demo, the benchmarks): the build installed into a temporary root, private HOME and XDG folders,
private session and system buses, a stand-in polkit authority (dbusmock) whose answer the caller
sets, servers started and always ended, Quellmar launched and reached on its bus, and KWin
(kwin_wayland --virtual) with a way to load scripts into it.

The X11 desktop itself (Xvfb, openbox, session bus, XDG folders) is scripts/with-desktop.sh,
which callers on X11 run inside.
"""

import glob
import importlib.util
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

import dbus
import dbusmock

POLKIT = 'org.freedesktop.PolicyKit1'
POLKIT_PATH = '/org/freedesktop/PolicyKit1/Authority'
POLKIT_IFACE = 'org.freedesktop.PolicyKit1.Authority'
LOGIND = 'org.freedesktop.login1'
LOGIND_PATH = '/org/freedesktop/login1'
LOGIND_IFACE = 'org.freedesktop.login1.Manager'
BUS_NAME = 'io.quellmar.Quellmar'
BUS_PATH = '/io/quellmar/Quellmar'
DEADLINE = 20.0


def wait_for(what, check, deadline=DEADLINE, error=AssertionError):
    """Polls `check` until it answers something true; raises `error(what)` at the deadline."""
    end = time.monotonic() + deadline
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > end:
            raise error('timed out waiting for: ' + what)
        time.sleep(0.05)


class Installation:
    """The build installed with `cmake --install` into a temporary root, as a package would."""

    def __init__(self, cmake, build_dir):
        self.root = tempfile.mkdtemp(prefix='quellmar-install-')
        subprocess.run([cmake, '--install', build_dir, '--prefix', '/usr/local'],
                       env=dict(os.environ, DESTDIR=self.root), check=True,
                       stdout=subprocess.DEVNULL)
        self.program = os.path.join(self.root, 'usr', 'local', 'bin', 'quellmar')
        self.data = os.path.join(self.root, 'usr', 'local', 'share')
        # The polkit actions install under the prefix's data folder (or where the build was told).
        self.policy = next((os.path.join(folder, name)
                            for folder, _, names in os.walk(self.root)
                            for name in names if name == 'io.quellmar.Quellmar.policy'), None)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def private_folders(work):
    """HOME and the XDG folders inside `work`, created; answers them as environment entries."""
    folders = {'HOME': 'home', 'XDG_CONFIG_HOME': 'config', 'XDG_DATA_HOME': 'data',
               'XDG_CACHE_HOME': 'cache', 'XDG_RUNTIME_DIR': 'runtime'}
    env = {}
    for name, folder in folders.items():
        env[name] = os.path.join(work, folder)
        os.makedirs(env[name], exist_ok=True)
    os.chmod(env['XDG_RUNTIME_DIR'], 0o700)
    return env


def start_buses(session=False):
    """A private system bus (and session bus, when asked), reached through the environment
    variables dbusmock sets; they end when the process does. Answers (system, session)."""
    dbusmock.DBusTestCase.start_system_bus()
    if session:
        dbusmock.DBusTestCase.start_session_bus()
    return (dbusmock.DBusTestCase.get_dbus(system_bus=True),
            dbusmock.DBusTestCase.get_dbus(system_bus=False))


class Processes:
    """Everything started for a run, ended newest first: SIGTERM, then SIGKILL after a wait."""

    def __init__(self):
        self.started = []

    def start(self, args, env=None, quiet=True, **kwargs):
        if quiet:
            kwargs.setdefault('stdout', subprocess.DEVNULL)
            kwargs.setdefault('stderr', subprocess.DEVNULL)
        process = subprocess.Popen(args, env=env, **kwargs)
        self.started.append(process)
        return process

    def adopt(self, process):
        self.started.append(process)
        return process

    def stop(self):
        while self.started:
            end(self.started.pop())


def end(process, grace=10):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(grace)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def answer_from_flag(path):
    """A CheckAuthorization body: yes while the file at `path` exists, no otherwise."""
    return 'import os\nret = (os.path.exists(%r), False, {})' % path


class Polkit:
    """The stand-in polkit authority on the private system bus; `answer` is the Python body of
    its CheckAuthorization (see answer_from_flag)."""

    def __init__(self, system, processes, answer):
        processes.adopt(dbusmock.DBusTestCase.spawn_server(
            POLKIT, POLKIT_PATH, POLKIT_IFACE, system_bus=True, stdout=subprocess.DEVNULL))
        self.mock = dbus.Interface(system.get_object(POLKIT, POLKIT_PATH), dbusmock.MOCK_IFACE)
        # An authority new enough to check even root's requests (the machine's tests run as root).
        self.mock.AddProperty(POLKIT_IFACE, 'BackendVersion', '126')
        self.mock.AddMethod(POLKIT_IFACE, 'CheckAuthorization', '(sa{sv})sa{ss}us', '(bba{ss})',
                            answer)
        self.mock.AddMethod(POLKIT_IFACE, 'CancelCheckAuthorization', 's', '', '')

    def prompts(self):
        """Every CheckAuthorization call so far, oldest first."""
        return [c for c in self.mock.GetCalls() if c[1] == 'CheckAuthorization']


def write_protection(config_home, apps, enabled=True):
    """Quellmar's saved settings: `apps` is a list of (desktop ID, display name), each locked
    when you leave it."""
    folder = os.path.join(config_home, 'Quellmar')
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, 'protection.json'), 'w') as f:
        json.dump({'version': 1, 'isEnabled': enabled, 'defaultRule': 'whenYouLeave',
                   'apps': [{'bundleIdentifier': app, 'displayName': name,
                             'rule': 'whenYouLeave'} for app, name in apps]}, f)


def write_desktop_entry(data_home, app_id, name, command, wm_class=None, icon=None):
    folder = os.path.join(data_home, 'applications')
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, app_id), 'w') as f:
        f.write('[Desktop Entry]\nType=Application\nName=%s\nExec=%s\n' % (name, command))
        if wm_class:
            f.write('StartupWMClass=%s\n' % wm_class)
        if icon:
            f.write('Icon=%s\n' % icon)


class Quellmar:
    """A running Quellmar, reached on the session bus."""

    def __init__(self, processes, program, args=(), env=None, session=None, quiet=False):
        self.process = processes.start([program, *args], env=env, quiet=False,
                                       stderr=subprocess.DEVNULL if quiet else None)
        self.session = session or dbus.SessionBus()

    @property
    def pid(self):
        return self.process.pid

    def properties(self):
        return dbus.Interface(self.session.get_object(BUS_NAME, BUS_PATH), dbus.PROPERTIES_IFACE)

    def ready(self, error=AssertionError):
        """True once protection is on and answering on the bus; fails if Quellmar ended."""
        if self.process.poll() is not None:
            raise error('quellmar ended early (%s)' % self.process.returncode)
        try:
            return bool(self.properties().Get(BUS_NAME, 'IsEnabled'))
        except dbus.DBusException:
            return False

    def wait_ready(self, error=AssertionError):
        wait_for('Quellmar on the session bus, protection on', lambda: self.ready(error),
                 error=error)

    def status(self):
        return str(self.properties().Get(BUS_NAME, 'Status'))

    def is_enabled(self):
        return bool(self.properties().Get(BUS_NAME, 'IsEnabled'))


class KWinScripting:
    """What the test does with a running KWin, on Wayland and on X11 alike: scripts loaded into
    it print to its log (`log_lines`), screenshots of the whole output, its global shortcuts.
    A subclass starts KWin and sets `session`, `work`, `size`, `log_path` and `process`."""

    loaded = 0

    def stop(self):
        end(self.process)
        self.log.close()

    def scripting(self):
        return dbus.Interface(self.session.get_object('org.kde.KWin', '/Scripting'),
                              'org.kde.kwin.Scripting')

    def scripting_ready(self):
        try:
            self.scripting().isScriptLoaded('quellmar-none')
            return True
        except dbus.DBusException:
            return False

    def load_script(self, name, source):
        path = os.path.join(self.work, name + '.js')
        with open(path, 'w') as f:
            f.write(source)
        scripting = self.scripting()
        scripting.unloadScript(name)
        # Overloaded on 5.27: the (ss) form names the plugin.
        scripting.loadScript(path, name, signature='ss')
        scripting.start()

    def run_once(self, source):
        """Loads `source` as a new script of its own: one action by another client."""
        self.loaded += 1
        self.load_script('quellmar-once-%d' % self.loaded, source)

    def screenshot(self):
        """The whole output as KWin composites it (org.kde.KWin.ScreenShot2), as a Shot."""
        reader, writer = os.pipe()
        try:
            shots = dbus.Interface(self.session.get_object('org.kde.KWin',
                                                           '/org/kde/KWin/ScreenShot2'),
                                   'org.kde.KWin.ScreenShot2')
            meta = shots.CaptureArea(0, 0, dbus.UInt32(self.size[0]), dbus.UInt32(self.size[1]),
                                     {'native-resolution': True}, dbus.types.UnixFd(writer))
        finally:
            os.close(writer)
        with os.fdopen(reader, 'rb') as f:
            data = f.read()
        width, height, stride = int(meta['width']), int(meta['height']), int(meta['stride'])
        # QImage's 32-bit formats hold blue, green, red, alpha in memory on this byte order.
        packed = b''.join(data[y * stride:y * stride + width * 4] for y in range(height))
        rgb = bytearray(width * height * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = packed[2::4], packed[1::4], packed[0::4]
        return Shot(width, height, bytes(rgb))

    def settle(self, what, before, shots):
        """Screenshots until what is on screen changed from `before` and then held still; every
        one taken on the way is added to `shots`. Answers the last."""
        end = time.monotonic() + 30
        previous = None
        while True:
            shot = self.screenshot()
            shots.append(shot)
            if (previous is not None and previous.changed(shot) < 0.002 and
                    before.changed(shot) > 0.005):
                return shot
            if time.monotonic() > end:
                raise AssertionError('timed out waiting for: ' + what)
            previous = shot
            time.sleep(0.2)

    def compositing_type(self):
        """How KWin composites: "gl2", "gles", "qpainter" or "none"."""
        compositor = self.session.get_object('org.kde.KWin', '/Compositor')
        return str(dbus.Interface(compositor, dbus.PROPERTIES_IFACE).Get(
            'org.kde.kwin.Compositing', 'compositingType'))

    def shortcut_component(self):
        """KWin's global shortcuts as the shortcut daemon holds them."""
        return dbus.Interface(self.session.get_object('org.kde.kglobalaccel', '/component/kwin'),
                              'org.kde.kglobalaccel.Component')

    def desktop_grid_shortcut(self):
        """The name of the shortcut that opens the desktop grid: Plasma 6 made it a mode of
        Overview, "Grid View"."""
        names = [str(name) for name in self.shortcut_component().shortcutNames()]
        return 'Grid View' if 'Grid View' in names else 'ShowDesktopGrid'

    def invoke_shortcut(self, name):
        """One of KWin's own global shortcuts, as its key would: "Overview", "ExposeAll"."""
        self.shortcut_component().invokeShortcut(name)

    def log_lines(self, marker):
        """The text after `marker` on each line of KWin's log that holds it, oldest first."""
        found = []
        with open(self.log_path, errors='replace') as f:
            for line in f:
                if marker in line:
                    found.append(line.split(marker, 1)[1].rstrip('\n'))
        return found


def views_settings(env):
    """KWin's settings for its views: OpenGL compositing (llvmpipe), which its effects need
    (Overview, Present Windows, Desktop Grid, the Alt+Tab thumbnail grid, screenshots), and
    screenshots given without asking, in this KWin only; the switcher that shows thumbnails
    (Plasma 5's default layout comes with the whole Plasma desktop)."""
    env.update(KWIN_COMPOSE='O2', KWIN_SCREENSHOT_NO_PERMISSION_CHECKS='1',
               KWIN_WAYLAND_NO_PERMISSION_CHECKS='1')
    with open(os.path.join(env['XDG_CONFIG_HOME'], 'kwinrc'), 'a') as f:
        f.write('[TabBox]\nLayoutName=thumbnail_grid\n')


class KWin(KWinScripting):
    """kwin_wayland --virtual on the current session bus, run from a copy (the installed binary's
    file capability is refused in containers); its QPA plugin insists that the program be named
    kwin_wayland. Scripts print to its log, which `log_lines` reads.

    With `views`, KWin composites with OpenGL (llvmpipe), which its effects need: Overview,
    Present Windows, Desktop Grid, the Alt+Tab switcher (the thumbnail grid) and screenshots
    (`screenshot`), which this KWin gives without asking; keys are pressed through its fake input
    (`keys`), which it lets any client use. Its default is QPainter, which has none of these."""

    SOCKET = 'wayland-quellmar'

    def __init__(self, work, env, session, socket=SOCKET, size=(1024, 768), views=False,
                 xwayland=False):
        folder = os.path.join(work, 'kwin-bin')
        os.makedirs(folder, exist_ok=True)
        binary = os.path.join(folder, 'kwin_wayland')
        shutil.copyfile('/usr/bin/kwin_wayland', binary)
        os.chmod(binary, 0o755)
        self.binary = binary
        self.work = work
        self.session = session
        self.socket = socket
        self.log_path = os.path.join(work, 'kwin.log')
        self.log = open(self.log_path, 'w')
        env = dict(env, QT_LOGGING_RULES='kwin_scripting.debug=true;js.debug=true')
        for name in ('DISPLAY', 'QT_QPA_PLATFORM', 'WAYLAND_DISPLAY'):
            env.pop(name, None)
        if views:
            views_settings(env)
        self.env = env
        self.size = size
        if xwayland:
            # KWin puts Xwayland's socket there; Xvfb makes the folder itself, KWin does not.
            os.makedirs('/tmp/.X11-unix', exist_ok=True)
            os.chmod('/tmp/.X11-unix', 0o1777)
        self.process = subprocess.Popen([binary, '--virtual', '--socket', socket,
                                         '--width', str(size[0]), '--height', str(size[1])] +
                                        (['--xwayland'] if xwayland else []),
                                        env=env, stdout=self.log, stderr=subprocess.STDOUT)
        wait_for('KWin on the session bus', lambda: session.name_has_owner('org.kde.KWin'))
        wait_for('KWin offers scripting', self.scripting_ready)
        self.display = wait_for('Xwayland', self.x_display) if xwayland else None

    def x_display(self):
        """The X display KWin's Xwayland serves: the lock file KWin wrote its own pid into."""
        for name in os.listdir('/tmp'):
            if name.startswith('.X') and name.endswith('-lock'):
                try:
                    with open(os.path.join('/tmp', name)) as f:
                        if f.read().strip() == str(self.process.pid):
                            return ':' + name[2:-len('-lock')]
                except OSError:
                    continue
        return None

    def version(self):
        """KWin's version as a tuple of numbers: (6, 3, 6)."""
        text = subprocess.run([self.binary, '--version'], capture_output=True, text=True).stdout
        return tuple(int(part) for part in text.split()[-1].split('.'))

    def session_env(self, env):
        """`env` as a program in this Plasma Wayland session sees it."""
        env = dict(env, XDG_SESSION_TYPE='wayland', XDG_CURRENT_DESKTOP='KDE',
                   WAYLAND_DISPLAY=self.socket)
        for name in ('DISPLAY', 'QT_QPA_PLATFORM'):
            env.pop(name, None)
        if self.display:
            env['DISPLAY'] = self.display
        return env

    def keys(self, program):
        """A `program` that presses keys in this KWin (tests/linux/kwin/FakeKeys.cpp), started:
        its `press(code)` and `release(code)` take Linux key codes."""
        return FakeKeys(program, self.session_env(self.env))


def kglobalaccel_program():
    """The shortcut daemon of an X11 Plasma session: Plasma 5's or Plasma 6's; None without."""
    found = glob.glob('/usr/bin/kglobalaccel5') + glob.glob('/usr/lib/*/libexec/kglobalacceld')
    return found[0] if found else None


class KWinX11(KWinScripting):
    """Plasma on X11: its own Xvfb and kwin_x11 on it, on the current session bus, compositing
    with OpenGL (llvmpipe) for its views and screenshots as KWin (with `views`) does. Keys are
    pressed through the X server (xdotool, XTEST), where KWin's grabs see them.

    On X11 KWin's global shortcuts live in kglobalaccel5 (Plasma 5) or kglobalacceld (Plasma 6),
    a program of its own that a Plasma session starts by bus activation; the test's bus
    activates nothing, so it is started here, on this display (it ends at once without one) and
    with the private folders."""

    def __init__(self, work, env, session, size=(1024, 768)):
        self.work = work
        self.session = session
        self.size = size
        self.log_path = os.path.join(work, 'kwin.log')
        self.log = open(self.log_path, 'w')
        self.xvfb = start_xvfb(size, os.path.join(work, 'xvfb.log'))
        self.display = self.xvfb.display
        env = dict(env, QT_LOGGING_RULES='kwin_scripting.debug=true;js.debug=true',
                   DISPLAY=self.display, XDG_SESSION_TYPE='x11', XDG_CURRENT_DESKTOP='KDE')
        for name in ('QT_QPA_PLATFORM', 'WAYLAND_DISPLAY'):
            env.pop(name, None)
        views_settings(env)
        self.env = env
        self.shortcuts = subprocess.Popen([kglobalaccel_program()], env=env, stdout=self.log,
                                          stderr=subprocess.STDOUT)
        wait_for('kglobalaccel on the session bus',
                 lambda: session.name_has_owner('org.kde.kglobalaccel'))
        self.process = subprocess.Popen(['kwin_x11'], env=env, stdout=self.log,
                                        stderr=subprocess.STDOUT)
        wait_for('KWin on the session bus', lambda: session.name_has_owner('org.kde.KWin'))
        wait_for('KWin offers scripting', self.scripting_ready)

    def session_env(self, env):
        """`env` as a program in this Plasma X11 session sees it."""
        env = dict(env, XDG_SESSION_TYPE='x11', XDG_CURRENT_DESKTOP='KDE', DISPLAY=self.display)
        for name in ('WAYLAND_DISPLAY', 'QT_QPA_PLATFORM'):
            env.pop(name, None)
        return env

    def stop(self):
        super().stop()
        end(self.shortcuts)
        end(self.xvfb)

    def xdotool(self, *args):
        """xdotool on this display, as a client of it: xdotool("keydown", "alt"),
        xdotool("key", "Tab"), xdotool("windowactivate", WINDOW). Answers what it printed."""
        return subprocess.run(['xdotool', *args], env=dict(os.environ, DISPLAY=self.display),
                              check=True, capture_output=True, text=True).stdout


def start_xvfb(size, log_path):
    """An Xvfb of `size` on a free display (its `display` attribute), with X-Resource for the
    processes of windows; -noreset, as in scripts/with-desktop.sh."""
    reader, writer = os.pipe()
    with open(log_path, 'w') as log:
        process = subprocess.Popen(['Xvfb', '-displayfd', str(writer), '-screen', '0',
                                    '%dx%dx24' % size, '-nolisten', 'tcp', '-noreset',
                                    '+extension', 'RANDR', '+extension', 'X-Resource'],
                                   pass_fds=(writer,), stdout=log, stderr=subprocess.STDOUT)
    os.close(writer)
    number = b''
    with os.fdopen(reader, 'rb') as f:
        while not number.endswith(b'\n'):
            part = f.read(1)
            if not part:
                end(process)
                raise AssertionError('Xvfb did not start')
            number += part
    process.display = ':' + number.decode().strip()
    return process


class FakeKeys:
    """Keys held and let go in a KWin through its fake input, one command at a time; KWin lets go
    of any still held when `close` ends the program."""

    def __init__(self, program, env):
        self.process = subprocess.Popen([program], env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline().strip() != 'ready':
            self.close()
            raise AssertionError('no fake input in this KWin')

    def send(self, verb, code):
        self.process.stdin.write('%s %d\n' % (verb, code))
        self.process.stdin.flush()
        if self.process.stdout.readline().strip() != 'ok':
            raise AssertionError('KWin did not take the key %d' % code)

    def press(self, code):
        self.send('press', code)

    def release(self, code):
        self.send('release', code)

    def close(self):
        self.process.stdin.close()
        end(self.process)
        self.process.stdout.close()


class Shot:
    """A screenshot: `width`, `height` and `rgb`, 8-bit red, green, blue triples row by row."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def count(self, matches):
        """How many pixels `matches(red, green, blue)` accepts."""
        return sum(map(matches, self.rgb[0::3], self.rgb[1::3], self.rgb[2::3]))

    def count_areas(self, matches):
        """How many pixels `matches` accepts that have an accepted neighbour to the left or
        right: areas of a colour, not the one-pixel coloured edges subpixel text rendering gives
        a glyph's stems (KWin 6 draws the views' captions so, whatever the font settings say)."""
        mask = bytes(map(matches, self.rgb[0::3], self.rgb[1::3], self.rgb[2::3]))
        rows = b'\0'.join(mask[y * self.width:(y + 1) * self.width] for y in range(self.height))
        return rows.count(1) - len(re.findall(rb'(?<!\x01)\x01(?!\x01)', rows))

    def changed(self, other, run=96):
        """The share of runs of `run` bytes that differ from those of `other`, a screenshot of the
        same size: 0 when nothing moved."""
        a, b = self.rgb, other.rgb
        return sum(1 for i in range(0, len(a), run) if a[i:i + run] != b[i:i + run]) / (
            (len(a) + run - 1) // run)

    def save(self, path):
        """As a PNG (scripts/xwd-to-png.py writes it)."""
        spec = importlib.util.spec_from_file_location(
            'xwd_to_png', os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                       'xwd-to-png.py'))
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        with open(path, 'wb') as f:
            f.write(module.png_of(self))
