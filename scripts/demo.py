#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What `make run` shows where no desktop user is at hand: Quellmar's whole cycle on a virtual
desktop, with screenshots of every step.

Runs inside scripts/with-desktop.sh (Xvfb, openbox, private session bus, private XDG folders).
Quellmar itself runs unchanged and starts as it does for a new user: its guide is walked the way
a person would, through its controls (pressed through the accessibility bus), choosing the sample
app in the app picker. There is no person and no polkit agent here, so the owner's answer comes
from a STAND-IN authentication service on a private system bus: it puts its question on the
screen in a window that says it is a stand-in, where polkit's dialog would be, and this script
answers it.

    with-desktop.sh /usr/bin/python3 scripts/demo.py QUELLMAR POLICY_FILE SCREENSHOT_FOLDER
"""

import os
import re
import subprocess
import sys
import time

import dbus

import quellmar_desktop as desktop

HERE = os.path.dirname(os.path.abspath(__file__))
ATSPI_TOOL = os.path.join(HERE, '..', 'tests', 'linux', 'e2e', 'atspi_tool.py')
APP_ID = 'quellmar-sample-logo.desktop'
APP_NAME = 'Sample Logo'
PROMPT_CLASS = 'quellmar-stand-in-authentication'
LABEL = 'STAND-IN AUTHENTICATION SERVICE (demonstration only, not polkit)'
# The sample app's icon: a plain drawn badge.
SAMPLE_ICON = ('<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">'
               '<rect x="4" y="4" width="56" height="56" rx="14" fill="#2a7de1"/>'
               '<path d="M18 46 L32 16 L46 46 Z" fill="none" stroke="#ffffff" stroke-width="6"'
               ' stroke-linejoin="round"/></svg>')

# The stand-in's CheckAuthorization: it shows the question polkit's agent would ask, labelled
# as a stand-in, and answers what is clicked. It runs inside the mock service.
STAND_IN_METHOD = '''
import os, subprocess
message = %r.get(args[1], args[1])
text = %r + "\\n\\nOn a real desktop, polkit's own prompt asks for your password here.\\n\\n" + \\
    message + "\\n\\nAnswer as the owner would:"
# Placed by the demo where polkit's dialog would be. The C locale: its texts are plain ASCII, and
# an X toolkit in a UTF-8 locale without every font set complains about missing charsets.
answer = subprocess.run(["xmessage", "-name", %r, "-default",
                         "Authenticate", "-buttons", "Authenticate:0,Cancel:1", text],
                        env=dict(os.environ, LC_ALL="C")).returncode
ret = (answer == 0, False, {})
'''


def log(text):
    print('demo: ' + text, file=sys.stderr, flush=True)


def wait_for(what, check, deadline=20.0):
    return desktop.wait_for(what, check, deadline, error=RuntimeError)


def output(*args):
    run = subprocess.run(list(args), capture_output=True, text=True)
    return run.stdout if run.returncode == 0 else ''


def client_windows():
    out = output('xprop', '-root', '_NET_CLIENT_LIST')
    if '#' not in out:
        return []
    return [int(w.strip(), 16) for w in out.split('#', 1)[1].split(',') if w.strip()]


def windows_of_class(name):
    return [w for w in client_windows()
            if '"%s"' % name in output('xprop', '-id', str(w), 'WM_CLASS')]


def is_iconic(window):
    return 'Iconic' in output('xprop', '-id', str(window), 'WM_STATE')


def active_window():
    out = output('xprop', '-root', '_NET_ACTIVE_WINDOW')
    try:
        return int(out.split('#', 1)[1].split(',')[0].strip(), 16)
    except (IndexError, ValueError):
        return None


def policy_messages(policy):
    with open(policy) as f:
        text = f.read()
    return dict(re.findall(r'<action id="([^"]+)">.*?<message>([^<]+)</message>', text, re.S))


class Demo:
    def __init__(self, quellmar, policy, out):
        self.quellmar_program = quellmar
        self.policy = policy
        self.out = out
        self.processes = desktop.Processes()
        self.step = 0

    def spawn(self, args):
        return self.processes.start(args)

    def snap(self, name, caption):
        self.step += 1
        base = os.path.join(self.out, '%d-%s' % (self.step, name))
        subprocess.run(['xwd', '-root', '-silent', '-out', base + '.xwd'], check=True)
        subprocess.run([sys.executable, os.path.join(HERE, 'xwd-to-png.py'), base + '.xwd',
                        base + '.png'], check=True)
        os.remove(base + '.xwd')
        with open(os.path.join(self.out, 'README.txt'), 'a') as f:
            f.write('%d-%s.png  %s\n' % (self.step, name, caption))
        log('%d. %s' % (self.step, caption))

    # ---- set-up ----
    def write_sample_app(self):
        """The sample app as a package would install it: a desktop entry with an icon of its own.
        Nothing else: Quellmar starts as it does for a new user, with no settings."""
        icons = os.path.join(os.environ['XDG_DATA_HOME'], 'icons')
        os.makedirs(icons, exist_ok=True)
        icon = os.path.join(icons, 'quellmar-sample-logo.svg')
        with open(icon, 'w') as f:
            f.write(SAMPLE_ICON)
        desktop.write_desktop_entry(os.environ['XDG_DATA_HOME'], APP_ID, APP_NAME, 'xlogo',
                                    'XLogo', icon=icon)

    def start_stand_in(self):
        # A private system bus: Quellmar reaches it through DBUS_SYSTEM_BUS_ADDRESS.
        system, _ = desktop.start_buses()
        desktop.Polkit(system, self.processes,
                       STAND_IN_METHOD % (policy_messages(self.policy), LABEL, PROMPT_CLASS))

    def start_quellmar(self):
        # openbox has no tray of its own; a small tray host gives Quellmar's icon a place.
        self.spawn(['trayer', '--edge', 'top', '--align', 'right', '--widthtype', 'request',
                    '--height', '32', '--SetDockType', 'true'])
        # Its controls on the accessibility bus, where this script presses them.
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON='1')
        self.program = desktop.Quellmar(self.processes, self.quellmar_program, env=env, quiet=True)
        self.quellmar = self.program.process
        wait_for('Quellmar on the session bus', self.on_bus)
        wait_for('Quellmar on the accessibility bus', lambda: self.atspi('dump'))

    def on_bus(self):
        if self.quellmar.poll() is not None:
            raise RuntimeError('quellmar ended early (%s)' % self.quellmar.returncode)
        try:
            self.program.status()
            return True
        except dbus.DBusException:
            return False

    def atspi(self, *args):
        """Runs the accessibility tool (a process of its own, so it sees Quellmar as it is now);
        answers whether it succeeded."""
        return subprocess.run([sys.executable, ATSPI_TOOL, *args], capture_output=True,
                              text=True).returncode == 0

    def atspi_tree(self):
        return subprocess.run([sys.executable, ATSPI_TOOL, 'dump'], capture_output=True,
                              text=True).stdout

    def press(self, *names):
        """Presses each named control of Quellmar's windows in turn, as a person would."""
        for name in names:
            wait_for('the control %r' % name, lambda: self.atspi('press', name))
            time.sleep(0.5)  # lets the next step show; nothing is judged by it

    def status(self):
        return self.program.status()

    # ---- the cycle ----
    def logo_hidden(self):
        windows = windows_of_class('XLogo')
        return bool(windows) and all(is_iconic(w) for w in windows)

    def logo_in_front(self):
        windows = windows_of_class('XLogo')
        return bool(windows) and active_window() in windows and not any(
            is_iconic(w) for w in windows)

    def shield_up(self):
        """A window of Quellmar's covering the whole screen is mapped."""
        screen = re.search(r'Width: (\d+).*?Height: (\d+)', output('xwininfo', '-root'), re.S)
        for window in output('xdotool', 'search', '--onlyvisible', '--pid',
                             str(self.quellmar.pid)).split():
            size = re.search(r'Width: (\d+).*?Height: (\d+)', output('xwininfo', '-id', window),
                             re.S)
            if size and screen and size.groups() == screen.groups():
                return True
        return False

    def prompt(self):
        """The stand-in's question on the screen, where polkit's dialog would be: in front, below
        the shield's title and message."""
        window = wait_for('the stand-in prompt', lambda: windows_of_class(PROMPT_CLASS))[0]
        size = re.search(r'Width: (\d+).*?Height: (\d+)', output('xwininfo', '-id', str(window)),
                         re.S)
        screen = re.search(r'Width: (\d+).*?Height: (\d+)', output('xwininfo', '-root'), re.S)
        if size and screen:
            x = (int(screen.group(1)) - int(size.group(1))) // 2
            y = int(int(screen.group(2)) * 0.56)
            subprocess.run(['xdotool', 'windowmove', '--sync', str(window), str(x), str(y)],
                           check=False)
        subprocess.run(['xdotool', 'windowactivate', '--sync', str(window)], check=False)
        time.sleep(0.5)  # lets it paint before the picture; nothing is judged by it
        return window

    def answer(self, window, button):
        # xmessage's buttons are windows of their own in one row along the bottom, left to
        # right in the order given: Authenticate, Cancel.
        row = []
        for line in output('xwininfo', '-tree', '-id', str(window)).splitlines():
            found = re.search(r'^\s+(0x[0-9a-f]+) .*?(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)',
                              line)
            if found:
                child, width, height, x, y = found.groups()
                row.append((int(y), int(x), child, int(width), int(height)))
        bottom = max(y for y, *_ in row)
        buttons = sorted((x, child, width, height) for y, x, child, width, height in row
                         if y == bottom)
        _, child, width, height = buttons[0 if button == 'Authenticate' else 1]
        subprocess.run(['xdotool', 'mousemove', '--window', child, str(width // 2),
                        str(height // 2), 'click', '1'], check=True)
        wait_for('the stand-in prompt to close', lambda: not windows_of_class(PROMPT_CLASS))

    def tray_icon(self):
        """Quellmar's docked tray icon: its one small window."""
        found = output('xdotool', 'search', '--onlyvisible', '--pid', str(self.quellmar.pid))
        for window in found.split():
            info = output('xwininfo', '-id', window)
            size = re.search(r'Width: (\d+).*?Height: (\d+)', info, re.S)
            if size and int(size.group(1)) <= 64 and int(size.group(2)) <= 64:
                return window
        return None

    def show_tray_menu(self):
        try:
            icon = wait_for('the tray icon', self.tray_icon)
        except RuntimeError:
            log('no tray icon appeared; the tray menu is left out')
            return
        subprocess.run(['xdotool', 'mousemove', '--window', icon, '4', '4', 'click', '1'],
                       check=False)
        time.sleep(1)
        self.snap('tray-menu', 'The tray icon\'s menu.')
        subprocess.run(['xdotool', 'key', 'Escape'], check=False)

    def run(self):
        self.write_sample_app()
        self.start_stand_in()
        self.start_quellmar()
        wait_for('the main window', lambda: output('xdotool', 'search', '--name', '^Quellmar$'))
        time.sleep(1)
        self.snap('guide-welcome', 'A first start: Quellmar opens its guide.')

        # The guide, walked as a new user would: the sample app is chosen in the app picker.
        self.press('Get Started', 'Choose Apps\u2026')
        wait_for('the sample app in the picker', lambda: repr(APP_NAME) in self.atspi_tree())
        # A double click on its row ticks it.
        wait_for('the sample app ticked', lambda: self.atspi('activate', APP_NAME))
        time.sleep(0.5)
        self.snap('picker', 'The app picker: "%s", with its icon, chosen to protect.' % APP_NAME)
        self.press('Add Apps')
        self.snap('guide-apps', 'The guide lists the chosen app.')
        self.press('Continue')
        self.snap('guide-rules', 'The guide asks when protected apps lock again.')
        self.press('Enable App Lock')
        wait_for('protection on', self.program.is_enabled)
        self.snap('guide-try-it', 'App Lock is on; the guide offers to try the protected app.')

        self.press('Open ' + APP_NAME)
        wait_for('the sample app shows a window', lambda: windows_of_class('XLogo'))
        wait_for('the sample app is hidden', self.logo_hidden)
        window = self.prompt()
        self.snap('locked-and-asked', 'The protected app opened: Quellmar hid it, covered the '
                  'screen with its shield and asked for the owner (stand-in prompt, where '
                  'polkit\'s dialog would be).')

        self.answer(window, 'Authenticate')
        wait_for('the app is back in front', self.logo_in_front)
        wait_for('the app is unlocked', lambda: self.status() == APP_NAME + ' is unlocked')
        time.sleep(1)
        self.snap('unlocked', 'The stand-in said yes: the app is unlocked and in front.')

        other = self.spawn(['xeyes', '-xrm', '*input: True'])
        eyes = wait_for('another app', lambda: windows_of_class('XEyes'))[0]
        subprocess.run(['xdotool', 'windowactivate', str(eyes)], check=False)
        wait_for('the sample app is hidden again on leaving', self.logo_hidden)
        time.sleep(0.5)
        self.snap('left-relocked', 'Leaving it for another app relocked it: it is hidden again.')

        subprocess.run(['xdotool', 'windowactivate', str(windows_of_class('XLogo')[0])],
                       check=False)
        wait_for('the sample app is hidden', self.logo_hidden)
        window = self.prompt()
        self.snap('back-asks-again', 'Coming back to it asks for the owner again.')
        self.answer(window, 'Cancel')
        time.sleep(1)
        if not self.logo_hidden() or self.status() == APP_NAME + ' is unlocked':
            raise RuntimeError('a refused prompt let the app through (%s; hidden: %s)' %
                               (self.status(), self.logo_hidden()))
        self.snap('refused-stays-locked', 'The stand-in said no: the app stays hidden.')
        other.terminate()

        # Back to Quellmar from the shield, the guide's last steps, then Quellmar's own window
        # and its tray menu.
        self.press('Back to Quellmar')
        wait_for('the shield gone', lambda: not self.shield_up())
        self.press('Continue', 'Finish')
        time.sleep(1.5)
        self.snap('main-window', 'Quellmar\'s window: "%s" is protected.' % APP_NAME)
        self.show_tray_menu()
        if self.quellmar.poll() is not None:
            raise RuntimeError('Quellmar stopped unexpectedly')

    def stop(self):
        self.processes.stop()


def main():
    quellmar, policy, out = sys.argv[1:4]
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, 'README.txt'), 'w') as f:
        f.write('Quellmar on a virtual desktop. The owner\'s answers come from a stand-in\n'
                'authentication service, not from polkit: no password was asked or checked.\n\n')
    demo = Demo(quellmar, policy, out)
    try:
        demo.run()
    except RuntimeError as error:
        log('stopped: %s' % error)
        return 1
    finally:
        demo.stop()
    log('done; screenshots and their captions are in ' + out)
    return 0


if __name__ == '__main__':
    sys.exit(main())
