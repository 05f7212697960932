#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Time to cover: over many activations of a protected app, the time from the app becoming
active until all its windows are minimized and Quellmar's shield is mapped, printed as p50/p99
beside a bare round trip to the same window system measured in the same run. A figure, never a
pass or fail.

X11 (inside scripts/with-desktop.sh): from X events on the root window, read as they arrive:
_NET_ACTIVE_WINDOW naming the app, the app's frame unmapped (iconified), the shield's frame mapped.
The round trip is GetInputFocus on the same kind of connection.

KWin (kwin_wayland --virtual on private buses): from a witness script's own timestamps inside
KWin, loaded before Quellmar's so that it sees each activation first. It also tells whether a
frame could have shown the locked app's window: after each activation it looks again from KWin's
event loop (where the compositor paints), and counts the times the window was still not
minimized there. The round trip is KWinBridge::echo() (bench/desktop/KWinEcho.cpp), run against
the same KWin after Quellmar has quit.

    time_to_cover.py x11 CMAKE BUILD_DIR [ACTIVATIONS]
    time_to_cover.py kwin CMAKE BUILD_DIR TEST_APP ECHO_PROGRAM [ACTIVATIONS]

Usually run through `cmake --build build --target bench_time_to_cover`.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'scripts'))
import quellmar_desktop as desktop  # noqa: E402

DEFAULT_ACTIVATIONS = 40
# The owner says yes, after a while as a person would: the cover is complete long before, so each
# activation is measured to the end and the app comes back for the next one.
SLOW_YES = 'import time\ntime.sleep(0.6)\nret = (True, False, {})'


def percentile(samples, fraction):
    ordered = sorted(samples)
    if not ordered:
        return float('nan')
    index = min(len(ordered) - 1, max(0, int(round(fraction * (len(ordered) - 1)))))
    return ordered[index]


def summary(name, samples):
    return '%-44s n=%-4d p50 %8.2f ms   p99 %8.2f ms   max %8.2f ms' % (
        name, len(samples), percentile(samples, 0.5), percentile(samples, 0.99),
        max(samples) if samples else float('nan'))


def log(text):
    print('time_to_cover: ' + text, file=sys.stderr, flush=True)


# ---------------------------------------------------------------------------------------------
# X11

class X11Events(threading.Thread):
    """Reads the root window's events on a connection of its own, stamping each on arrival."""

    def __init__(self, quellmar_pid):
        super().__init__(daemon=True)
        from Xlib import X, display
        self.X = X
        self.display = display.Display()
        self.root = self.display.screen().root
        self.width = self.display.screen().width_in_pixels
        self.height = self.display.screen().height_in_pixels
        self.active_atom = self.display.intern_atom('_NET_ACTIVE_WINDOW')
        self.pid_atom = self.display.intern_atom('_NET_WM_PID')
        self.quellmar_pid = quellmar_pid
        self.root.change_attributes(event_mask=X.PropertyChangeMask | X.SubstructureNotifyMask)
        self.lock = threading.Condition()
        self.events = []  # (seconds, kind, window)
        self.display.flush()

    def clients_below(self, window, depth=3):
        found = [window]
        if depth > 0:
            for child in window.query_tree().children:
                found.extend(self.clients_below(child, depth - 1))
        return found

    def is_shield_frame(self, frame):
        for window in self.clients_below(frame):
            try:
                pid = window.get_full_property(self.pid_atom, self.X.AnyPropertyType)
                geometry = window.get_geometry()
            except Exception:  # gone meanwhile
                continue
            if pid and pid.value and pid.value[0] == self.quellmar_pid and \
                    geometry.width >= self.width and geometry.height >= self.height:
                return True
        return False

    def run(self):
        X = self.X
        while True:
            event = self.display.next_event()
            now = time.monotonic()
            record = None
            if event.type == X.PropertyNotify and event.atom == self.active_atom:
                value = self.root.get_full_property(self.active_atom, X.AnyPropertyType)
                active = value.value[0] if value and len(value.value) else 0
                record = (now, 'active', active)
            elif event.type == X.MapNotify:
                try:
                    shield = self.is_shield_frame(event.window)
                except Exception:
                    shield = False
                record = (now, 'shield-mapped' if shield else 'mapped', event.window.id)
            elif event.type == X.UnmapNotify:
                record = (now, 'unmapped', event.window.id)
            if record:
                with self.lock:
                    self.events.append(record)
                    self.lock.notify_all()

    def mark(self):
        with self.lock:
            return len(self.events)

    def since(self, mark):
        with self.lock:
            return list(self.events[mark:])


def frame_of(x, root, window_id):
    """The root's child that holds the window: the window manager's frame."""
    window = x.create_resource_object('window', window_id)
    while True:
        parent = window.query_tree().parent
        if parent.id == root.id:
            return window.id
        window = parent


def x11_round_trips(count):
    from Xlib import display
    connection = display.Display()
    samples = []
    for _ in range(count):
        start = time.monotonic()
        connection.get_input_focus()
        samples.append((time.monotonic() - start) * 1000)
    connection.close()
    return samples


def run_x11(cmake, build_dir, activations):
    from Xlib import display
    installed = desktop.Installation(cmake, build_dir)
    work = tempfile.mkdtemp(prefix='quellmar-bench-x11-')
    processes = desktop.Processes()
    try:
        system, session = desktop.start_buses()
        desktop.Polkit(system, processes, SLOW_YES)
        app_id, name = 'quellmar-bench-logo.desktop', 'Bench Logo'
        desktop.write_protection(os.environ['XDG_CONFIG_HOME'], [(app_id, name)])
        desktop.write_desktop_entry(os.environ['XDG_DATA_HOME'], app_id, name, 'xlogo', 'XLogo')
        env = dict(os.environ, XDG_DATA_DIRS=installed.data + ':' +
                   os.environ.get('XDG_DATA_DIRS', '/usr/share'))
        quellmar = desktop.Quellmar(processes, installed.program, ['--background'], env=env,
                                    session=session, quiet=True)
        quellmar.wait_ready()
        events = X11Events(quellmar.pid)
        events.start()
        other = processes.start(['xeyes', '-xrm', '*input: True'])
        x = display.Display()
        root = x.screen().root
        wm_class = x.intern_atom('WM_CLASS')

        def windows_of(class_name):
            found = []
            listing = root.get_full_property(x.intern_atom('_NET_CLIENT_LIST'), 0)
            for window_id in (listing.value if listing else []):
                window = x.create_resource_object('window', window_id)
                try:
                    cls = window.get_full_property(wm_class, 0)
                except Exception:
                    continue
                if cls and class_name.encode() in bytes(cls.value):
                    found.append(window_id)
            return found

        def activate(window_id):
            subprocess.run(['xdotool', 'windowactivate', str(window_id)],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        eyes = desktop.wait_for('the other app', lambda: windows_of('XEyes'))[0]
        processes.start(['xlogo'])
        logo = desktop.wait_for('the protected app', lambda: windows_of('XLogo'))[0]
        unlocked = name + ' is unlocked'
        desktop.wait_for('the app unlocked after its launch', lambda: quellmar.status() == unlocked)
        logo_frame = frame_of(x, root, logo)

        covers, hides, shields, trips = [], [], [], []
        for round_number in range(activations):
            activate(eyes)
            desktop.wait_for('relocked on leaving', lambda: quellmar.status() != unlocked)
            time.sleep(0.1)  # let the leaving settle: the next event is the activation alone
            mark = events.mark()
            activate(logo)
            seen = {}

            def covered():
                # Active from the first sign: named active, or its frame mapped again.
                for stamp, kind, window in events.since(mark):
                    if 'active' not in seen and (kind == 'active' and window == logo or
                                                 kind == 'mapped' and window == logo_frame):
                        seen['active'] = stamp
                    elif kind == 'unmapped' and window == logo_frame and 'active' in seen:
                        seen.setdefault('hidden', stamp)
                    elif kind == 'shield-mapped' and 'active' in seen:
                        seen.setdefault('shield', stamp)
                return 'hidden' in seen and 'shield' in seen
            try:
                desktop.wait_for('the app hidden behind the shield', covered)
            except AssertionError:
                log('X events seen (logo %#x, its frame %#x): %s' % (
                    logo, logo_frame, [(round((t - events.since(mark)[0][0]) * 1000, 1), k,
                                        hex(w)) for t, k, w in events.since(mark)]))
                raise
            start = seen['active']
            hides.append((seen['hidden'] - start) * 1000)
            shields.append((seen['shield'] - start) * 1000)
            covers.append((max(seen['hidden'], seen['shield']) - start) * 1000)
            trips.extend(x11_round_trips(5))
            desktop.wait_for('unlocked again', lambda: quellmar.status() == unlocked)
            desktop.wait_for('the app back', lambda: logo in windows_of('XLogo'))
            log('X11 activation %d/%d: covered after %.1f ms' % (round_number + 1, activations,
                                                                  covers[-1]))
        other.terminate()
        print('X11 (Xvfb + openbox), %d activations of a protected app:' % activations)
        print(summary('  active -> app iconified and shield mapped', covers))
        print(summary('  active -> app frame unmapped', hides))
        print(summary('  active -> shield frame mapped', shields))
        print(summary('  bare round trip (GetInputFocus)', trips))
        sys.stdout.flush()
        return 0
    finally:
        processes.stop()
        installed.remove()
        shutil.rmtree(work, ignore_errors=True)


# ---------------------------------------------------------------------------------------------
# KWin

APP = 'org.example.BenchTest'
OTHER = 'org.example.BenchOther'
MARK = 'QUELLMAR-BENCH '

# Loaded before Quellmar's script, so its handlers run first for each event. Date.now() is the
# clock both scripts share. The app coming forward is judged again from KWin's event loop: a
# window still not minimized there could have been composited into a frame.
WITNESS = r'''
var plasma6 = typeof workspace.windowList === "function";
var app = %(app)r;
function say(what) { print("QUELLMAR-BENCH " + JSON.stringify(what)); }
function isApp(w) { return String(w.desktopFileName) === app; }
// The app's window came forward (restored or activated): judged again from the event loop.
function cameForward(w, kind) {
  var id = String(w.internalId);
  say({kind: kind, id: id, minimized: !!w.minimized, t: Date.now()});
  var later = new QTimer();
  later.singleShot = true;
  later.interval = 0;
  later.timeout.connect(function () {
    say({kind: "loop", id: id, minimized: !!w.minimized, t: Date.now()});
  });
  later.start();
}
function isShield(w) { return !isApp(w) && !!w.keepAbove && !!w.fullScreen; }
function watch(w) {
  if (isApp(w)) {
    w.minimizedChanged.connect(function () {
      if (w.minimized) {
        say({kind: "minimized", id: String(w.internalId), t: Date.now()});
      } else {
        cameForward(w, "unminimized");
      }
    });
  }
  // Quellmar's shield: the one full-screen window kept above here, when it maps so or becomes so.
  if (w.keepAboveChanged) {
    w.keepAboveChanged.connect(function () {
      if (isShield(w)) {
        say({kind: "shield", id: String(w.internalId), t: Date.now()});
      }
    });
  }
}
(plasma6 ? workspace.windowAdded : workspace.clientAdded).connect(function (w) {
  watch(w);
  if (isShield(w)) {
    say({kind: "shield", id: String(w.internalId), t: Date.now()});
  }
});
(plasma6 ? workspace.windowActivated : workspace.clientActivated).connect(function (w) {
  if (w && isApp(w)) {
    cameForward(w, "activated");
  }
});
(plasma6 ? workspace.windowList() : workspace.clientList()).forEach(watch);
'''

# Another client activates the app's first window, as a taskbar click does.
ACT = r'''
var plasma6 = typeof workspace.windowList === "function";
var list = (plasma6 ? workspace.windowList() : workspace.clientList()).filter(function (w) {
  return String(w.desktopFileName) === %(app)r;
});
if (list.length > 0) {
  if (plasma6) { workspace.activeWindow = list[0]; } else { workspace.activeClient = list[0]; }
}
'''


def run_kwin(cmake, build_dir, test_app, echo_program, activations):
    installed = desktop.Installation(cmake, build_dir)
    work = tempfile.mkdtemp(prefix='quellmar-bench-kwin-')
    processes = desktop.Processes()
    servers = desktop.Processes()
    kwin = None
    try:
        system, session = desktop.start_buses(session=True)
        desktop.Polkit(system, servers, SLOW_YES)
        env = dict(os.environ, **desktop.private_folders(work),
                   XDG_DATA_DIRS=installed.data + ':/usr/share')
        name = 'Bench Test'
        desktop.write_protection(env['XDG_CONFIG_HOME'], [(APP + '.desktop', name)])
        for app, title in ((APP, name), (OTHER, 'Bench Other')):
            desktop.write_desktop_entry(env['XDG_DATA_HOME'], app + '.desktop', title,
                                        '%s %s' % (test_app, app))
        kwin = desktop.KWin(work, env, session, socket='wayland-quellmar-bench')
        kwin.load_script('quellmar-bench-witness', WITNESS % {'app': APP})
        wayland = kwin.session_env(env)
        quellmar = desktop.Quellmar(processes, installed.program, ['--background'], env=wayland,
                                    session=session, quiet=True)
        quellmar.wait_ready()
        unlocked = name + ' is unlocked'

        def records(since=0):
            return [json.loads(line) for line in kwin.log_lines(MARK)][since:]

        app_env = dict(wayland, QT_QPA_PLATFORM='wayland')
        processes.start([test_app, OTHER, '1'], env=app_env)
        processes.start([test_app, APP, '1'], env=app_env)
        desktop.wait_for('the app unlocked after its launch', lambda: quellmar.status() == unlocked)

        covers, minimizes, shields = [], [], []
        exposed = 0
        control_seen = None
        for round_number in range(activations):
            kwin.run_once(ACT % {'app': OTHER})
            desktop.wait_for('relocked on leaving', lambda: quellmar.status() != unlocked)
            time.sleep(0.1)
            mark = len(records())
            kwin.run_once(ACT % {'app': APP})

            def covered():
                seen = {}
                for r in records(mark):
                    if r['kind'] in ('activated', 'unminimized') and 'active' not in seen:
                        seen['active'] = r
                    elif r['kind'] == 'minimized' and 'active' in seen:
                        seen.setdefault('minimized', r['t'])
                    elif r['kind'] == 'shield' and 'active' in seen:
                        seen.setdefault('shield', r['t'])
                    elif r['kind'] == 'loop' and 'active' in seen and \
                            r['id'] == seen['active']['id']:
                        seen.setdefault('loop', r)
                done = all(k in seen for k in ('minimized', 'shield', 'loop'))
                return seen if done else None
            try:
                seen = desktop.wait_for('the app minimized behind the shield', covered)
            except AssertionError:
                log('what the witness saw: %s' % records(mark))
                raise
            start = seen['active']['t']
            minimizes.append(seen['minimized'] - start)
            shields.append(seen['shield'] - start)
            covers.append(max(seen['minimized'], seen['shield']) - start)
            if not seen['loop']['minimized']:
                exposed += 1
            desktop.wait_for('unlocked again', lambda: quellmar.status() == unlocked)
            if control_seen is None:
                # The unlock brings the app back in front: the same look from the event loop
                # sees it, so a count of zero above means something.
                def control():
                    for r in records(mark):
                        if r['kind'] == 'loop' and not r['minimized']:
                            return True
                    return None
                try:
                    control_seen = bool(desktop.wait_for('the unlocked app seen', control, 5))
                except AssertionError:
                    control_seen = False
            log('KWin activation %d/%d: covered after %d ms' % (round_number + 1, activations,
                                                                 covers[-1]))

        # The bare round trip, against the same KWin, by Quellmar's bridge on its own.
        processes.stop()
        # Ended by SIGTERM (the session's signal), Quellmar leaves its script in KWin, still
        # polling: out with it, so the round trips meet one script only.
        kwin.scripting().unloadScript('io.quellmar.Quellmar')
        desktop.wait_for('Quellmar\'s script gone', lambda: not kwin.scripting().isScriptLoaded(
            'io.quellmar.Quellmar'))
        script = os.path.join(installed.data, 'quellmar', 'kwin', 'quellmar.js')
        trips = []
        for attempt in range(3):
            run = subprocess.run([echo_program, script, '200'], env=wayland,
                                 capture_output=True, text=True, timeout=60)
            if run.returncode == 0:
                trips = [float(line) for line in run.stdout.split()]
                break
            log('the echo round trips failed (%d), %s' % (run.returncode, run.stderr.strip()))
        print('KWin %s (kwin_wayland --virtual), %d activations of a protected app '
              '(script timestamps: whole milliseconds):' % (kwin_version(kwin), activations))
        print(summary('  active -> minimized and shield kept above', covers))
        print(summary('  active -> app minimized', minimizes))
        print(summary('  active -> shield mapped and kept above', shields))
        print('  activations where the app was still not minimized when KWin next could paint:'
              ' %d of %d (the same look saw the unlocked app: %s)'
              % (exposed, activations, 'yes' if control_seen else 'no'))
        print(summary('  bare round trip (KWinBridge::echo)', trips))
        sys.stdout.flush()
        return 0
    finally:
        processes.stop()
        if kwin:
            kwin.stop()
        servers.stop()
        installed.remove()
        shutil.rmtree(work, ignore_errors=True)


def kwin_version(kwin):
    run = subprocess.run([kwin.binary, '--version'], capture_output=True, text=True)
    return run.stdout.strip().split()[-1] if run.returncode == 0 and run.stdout.strip() else ''


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else ''
    if mode == 'x11' and len(sys.argv) >= 4:
        count = int(sys.argv[4]) if len(sys.argv) > 4 else DEFAULT_ACTIVATIONS
        return run_x11(sys.argv[2], sys.argv[3], count)
    if mode == 'kwin' and len(sys.argv) >= 6:
        count = int(sys.argv[6]) if len(sys.argv) > 6 else DEFAULT_ACTIVATIONS
        return run_kwin(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], count)
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main())
