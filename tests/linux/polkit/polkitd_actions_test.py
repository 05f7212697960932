# SPDX-License-Identifier: GPL-3.0-or-later
"""Quellmar's polkit actions as the real polkitd hands them to an authentication agent.

The build is installed into a temporary root; inside a private mount namespace its actions folder
and its locale folder are laid over the ones polkitd reads (/usr/share/polkit-1/actions and
/usr/share/locale, both fixed in polkitd), and polkitd runs on a private system bus. The agent
asks EnumerateActions for its user's locale: under de_DE.UTF-8 every description and message
must come back in German, from Quellmar's catalogue, and under C in English. Each action also
names Quellmar's vendor URL and an icon the install provides.

Needs root (mounts, and polkitd changes to its own user); otherwise it is skipped.
    polkitd_actions_test.py CMAKE BUILD_DIR HOMEPAGE
"""

import gettext
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

SKIP = 77
POLKITD = '/usr/lib/polkit-1/polkitd'
POLICY = 'io.quellmar.Quellmar.policy'
GERMAN = 'de_DE.UTF-8'
BUS_CONFIG = '''<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:dir={folder}</listen>
  <auth>EXTERNAL</auth>
  <!-- polkitd connects as its own user, the test as root. -->
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
'''


def fail(message):
    print('FAIL: ' + message, file=sys.stderr)
    return 1


def has_german_locale():
    listed = subprocess.run(['locale', '-a'], capture_output=True, text=True).stdout.split()
    return any(name.lower().replace('-', '') == 'de_de.utf8' for name in listed)


def readable(path):
    """polkitd reads as its own user: the temporary folders may not be root's alone."""
    for folder, _, _ in os.walk(path):
        os.chmod(folder, 0o755)


def start_bus(work):
    folder = os.path.join(work, 'bus')
    os.makedirs(folder)
    config = os.path.join(work, 'bus.conf')
    with open(config, 'w', encoding='utf-8') as out:
        out.write(BUS_CONFIG.format(folder=folder))
    readable(folder)
    bus = subprocess.Popen(['dbus-daemon', '--nofork', '--print-address=1',
                            '--config-file=' + config],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return bus, bus.stdout.readline().strip()


def enumerate_actions(address, locale):
    """EnumerateActions(locale) as an agent calls it; answers {action id: (description, message,
    vendor URL, icon name)}, waiting for polkitd to take its name."""
    from gi.repository import Gio, GLib
    connection = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
        Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    end = time.monotonic() + 20
    while True:
        try:
            reply = connection.call_sync(
                'org.freedesktop.PolicyKit1', '/org/freedesktop/PolicyKit1/Authority',
                'org.freedesktop.PolicyKit1.Authority', 'EnumerateActions',
                GLib.Variant('(s)', (locale,)), GLib.VariantType('(a(ssssssuuua{ss}))'),
                Gio.DBusCallFlags.NONE, 5000, None)
            break
        except GLib.Error as error:
            if 'ServiceUnknown' not in error.message or time.monotonic() > end:
                raise
            time.sleep(0.1)
    return {a[0]: (a[1], a[2], a[4], a[5]) for a in reply.unpack()[0]}


def check(cmake, build, homepage):
    failures = 0
    work = tempfile.mkdtemp(prefix='quellmar-polkitd-')
    processes = []
    try:
        root = os.path.join(work, 'root')
        subprocess.run([cmake, '--install', build, '--prefix', '/usr'],
                       env=dict(os.environ, DESTDIR=root), check=True,
                       stdout=subprocess.DEVNULL)
        share = os.path.join(root, 'usr', 'share')
        actions = os.path.join(share, 'polkit-1', 'actions')
        locales = os.path.join(share, 'locale')
        readable(work)
        # polkitd reads exactly these two folders; in this namespace they hold the install's.
        for source, target in ((actions, '/usr/share/polkit-1/actions'),
                               (locales, '/usr/share/locale')):
            subprocess.run(['mount', '--bind', source, target], check=True)

        env = dict(os.environ)
        if not has_german_locale():
            # The locale polkitd switches to for the agent must exist; build it privately.
            env['LOCPATH'] = os.path.join(work, 'locales')
            os.makedirs(env['LOCPATH'])
            subprocess.run(['localedef', '-i', 'de_DE', '-f', 'UTF-8',
                            os.path.join(env['LOCPATH'], GERMAN)], check=True)
            readable(env['LOCPATH'])

        bus, address = start_bus(work)
        processes.append(bus)
        env['DBUS_SYSTEM_BUS_ADDRESS'] = address
        processes.append(subprocess.Popen([POLKITD, '--no-debug'], env=env,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

        policy = ElementTree.parse(os.path.join(actions, POLICY)).getroot()
        english = {action.get('id'): (action.findtext('description'), action.findtext('message'))
                   for action in policy.iter('action')}
        catalogue = gettext.translation('quellmar', localedir=locales, languages=['de'])
        answers = {locale: enumerate_actions(address, locale) for locale in (GERMAN, 'C')}
        if not english:
            failures += fail('the installed policy has no actions')
        for action_id, texts in sorted(english.items()):
            for locale, expected in ((GERMAN, tuple(catalogue.gettext(t) for t in texts)),
                                     ('C', texts)):
                answer = answers[locale].get(action_id)
                if answer is None:
                    failures += fail(f'polkitd does not know {action_id}')
                    continue
                if answer[:2] != expected:
                    failures += fail(f'{action_id} under {locale}: polkitd says {answer[:2]}, '
                                     f'the catalogue {expected}')
            if any(catalogue.gettext(t) == t for t in texts):
                failures += fail(f'the German catalogue does not translate {action_id}: {texts}')
            answer = answers['C'].get(action_id)
            if answer is None:
                continue
            if answer[2] != homepage:
                failures += fail(f'{action_id} names vendor URL {answer[2]!r}, not {homepage}')
            icons = glob.glob(os.path.join(share, 'icons', 'hicolor', '*', 'apps',
                                           glob.escape(answer[3]) + '.*')) if answer[3] else []
            if not icons:
                failures += fail(f'{action_id} names icon {answer[3]!r}, which is not installed')
    finally:
        for process in reversed(processes):
            process.terminate()
            process.wait(10)
        shutil.rmtree(work, ignore_errors=True)
    if failures == 0:
        print('polkitd: every action in German under de_DE.UTF-8, in English under C')
    return 1 if failures else 0


def main():
    cmake, build, homepage = sys.argv[1:4]
    if os.geteuid() != 0:
        print('skipped: needs root (private mounts; polkitd changes to its own user)')
        return SKIP
    if not os.path.exists(POLKITD):
        print('skipped: polkitd is not installed')
        return SKIP
    if os.environ.get('QUELLMAR_PRIVATE_MOUNTS') != '1':
        if subprocess.run(['unshare', '--mount', 'true']).returncode != 0:
            print('skipped: no private mount namespace can be made here')
            return SKIP
        # Again inside a mount namespace of its own: the mounts never reach the real system.
        return subprocess.run(['unshare', '--mount', '--propagation', 'private', sys.executable]
                              + sys.argv, env=dict(os.environ, QUELLMAR_PRIVATE_MOUNTS='1')
                              ).returncode
    return check(cmake, build, homepage)


if __name__ == '__main__':
    sys.exit(main())
