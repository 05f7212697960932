#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What `make run` shows where no desktop user is at hand: Quellmar's whole cycle on a virtual
desktop, with screenshots of every step.

Runs inside scripts/with-desktop.sh (Xvfb, openbox, private session bus, private XDG folders).
Quellmar itself runs unchanged, but there is no person and no polkit agent here, so the owner's
answer comes from a STAND-IN authentication service on a private system bus: it puts its
question on the screen in a window that says it is a stand-in, and this script answers it.

    with-desktop.sh /usr/bin/python3 scripts/demo.py QUELLMAR POLICY_FILE SCREENSHOT_FOLDER
"""

import os
import re
import subprocess
import sys
import time

import quellmar_desktop as desktop

HERE = os.path.dirname(os.path.abspath(__file__))
APP_ID = 'quellmar-sample-logo.desktop'
APP_NAME = 'Sample Logo'
PROMPT_CLASS = 'quellmar-stand-in-authentication'
LABEL = 'STAND-IN AUTHENTICATION SERVICE (demonstration only, not polkit)'

# The stand-in's CheckAuthorization: it shows the question polkit's agent would ask, labelled
# as a stand-in, and answers what is clicked. It runs inside the mock service.
STAND_IN_METHOD = '''
import subprocess
message = %r.get(args[1], args[1])
text = %r + "\\n\\nOn a real desktop, polkit's own prompt asks for your password here.\\n\\n" + \\
    message + "\\n\\nAnswer as the owner would:"
answer = subprocess.run(["xmessage", "-name", %r, "-center", "-default", "Authenticate",
                         "-buttons", "Authenticate:0,Cancel:1", text]).returncode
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
    def write_settings(self):
        desktop.write_desktop_entry(os.environ['XDG_DATA_HOME'], APP_ID, APP_NAME, 'xlogo',
                                    'XLogo')
        desktop.write_protection(os.environ['XDG_CONFIG_HOME'], [(APP_ID, APP_NAME)])

    def start_stand_in(self):
        # A private system bus: Quellmar reaches it through DBUS_SYSTEM_BUS_ADDRESS.
        system, _ = desktop.start_buses()
        desktop.Polkit(system, self.processes,
                       STAND_IN_METHOD % (policy_messages(self.policy), LABEL, PROMPT_CLASS))

    def start_quellmar(self):
        # openbox has no tray of its own; a small tray host gives Quellmar's icon a place.
        self.spawn(['trayer', '--edge', 'top', '--align', 'right', '--widthtype', 'request',
                    '--height', '32', '--SetDockType', 'true'])
        self.program = desktop.Quellmar(self.processes, self.quellmar_program, quiet=True)
        self.quellmar = self.program.process
        self.program.wait_ready(error=RuntimeError)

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

    def prompt(self):
        """The stand-in's question on the screen, brought to the front."""
        window = wait_for('the stand-in prompt', lambda: windows_of_class(PROMPT_CLASS))[0]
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
        self.write_settings()
        self.start_stand_in()
        self.start_quellmar()
        wait_for('the main window', lambda: output('xdotool', 'search', '--name', '^Quellmar$'))
        time.sleep(1)
        self.snap('main-window', 'Quellmar\'s window; protection is on for "Sample Logo".')
        self.show_tray_menu()

        self.spawn(['xlogo'])
        wait_for('the sample app shows a window', lambda: windows_of_class('XLogo'))
        wait_for('the sample app is hidden', self.logo_hidden)
        window = self.prompt()
        self.snap('locked-and-asked', 'The protected app opened: Quellmar hid it, covered the '
                  'screen with its shield and asked for the owner (stand-in prompt).')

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
