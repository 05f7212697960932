#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Reads and presses Quellmar's controls through the accessibility bus, as a screen reader would.

A process of its own for every use: pyatspi keeps a cache of applications that only follows
changes while a main loop runs, so a fresh process always sees the program as it is now.

    atspi_tool.py dump               print Quellmar's tree: role, name, states
    atspi_tool.py press NAME...      press the first showing control with each name, in turn
"""

import sys

import pyatspi


def quellmar():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == 'Quellmar':
            return app
    return None


def walk(node, depth=0):
    yield node, depth
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def dump(app):
    for node, depth in walk(app):
        states = node.getState()
        flags = [name for name, state in (('showing', pyatspi.STATE_SHOWING),
                                          ('focusable', pyatspi.STATE_FOCUSABLE),
                                          ('focused', pyatspi.STATE_FOCUSED),
                                          ('checked', pyatspi.STATE_CHECKED),
                                          ('enabled', pyatspi.STATE_ENABLED))
                 if states.contains(state)]
        print('%s%s %r %s' % ('  ' * depth, node.getRoleName(), node.name, ' '.join(flags)))


def press(app, name):
    for node, _ in walk(app):
        if node.name != name:
            continue
        # A menu's items are there to press while the menu is closed, as a screen reader does.
        if (not node.getState().contains(pyatspi.STATE_SHOWING)
                and node.getRole() != pyatspi.ROLE_MENU_ITEM):
            continue
        action = node.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        for wanted in ('Press', 'press', 'click', 'activate'):
            if wanted in names:
                return bool(action.doAction(names.index(wanted)))
    return False


def main():
    app = quellmar()
    if app is None:
        print('Quellmar is not on the accessibility bus', file=sys.stderr)
        return 2
    if sys.argv[1] == 'dump':
        dump(app)
        return 0
    for name in sys.argv[2:]:
        if not press(app, name):
            print('no showing control named %r' % name, file=sys.stderr)
            return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
