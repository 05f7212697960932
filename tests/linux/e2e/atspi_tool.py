#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Reads and presses Quellmar's controls through the accessibility bus, as a screen reader would.

A process of its own for every use: pyatspi keeps a cache of applications that only follows
changes while a main loop runs, so a fresh process always sees the program as it is now.

    atspi_tool.py dump               print Quellmar's tree: role, name, states
    atspi_tool.py press NAME...      press the first showing control with each name, in turn
    atspi_tool.py click NAME...      click the middle of each with the pointer, in turn
    atspi_tool.py activate NAME...   double-click the middle of each (a list row's activation)
    atspi_tool.py check [ROLE=NAME...]   (ROLE may also be "focused" or "focusable")
                                     print what a screen reader user would trip over in the
                                     showing tree (exit status 1 when anything), and fail when a
                                     control of that name is missing or has another role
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
        try:
            action = node.queryAction()
            names = [action.getName(i) for i in range(action.nActions)]
        except NotImplementedError:
            action, names = None, []
        for wanted in ('Press', 'press', 'Toggle', 'click', 'activate'):
            if wanted in names:
                return bool(action.doAction(names.index(wanted)))
        if node.getRole() == pyatspi.ROLE_LIST_ITEM:
            # A row of a list is chosen by selecting it, as arrow keys or a click do.
            return bool(node.parent.querySelection().selectChild(node.getIndexInParent()))
    return False


# Roles a person operates; each needs a name to be told apart.
CONTROLS = {pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX,
            pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_PAGE_TAB,
            pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_SLIDER,
            pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_ENTRY, pyatspi.ROLE_TEXT}


def labelled(node):
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            for i in range(relation.getNTargets()):
                target = relation.getTarget(i)
                if target is not None and target.name:
                    return True
    return False


def faults(app):
    found = []
    for node, _ in walk(app):
        states = node.getState()
        if not states.contains(pyatspi.STATE_SHOWING):
            continue
        role = node.getRole()
        what = '%s %r' % (node.getRoleName(), node.name)
        if role == pyatspi.ROLE_COMBO_BOX:
            # Read by its current choice unless a label names it.
            if not labelled(node):
                found.append('combo box without a label: ' + what)
        elif role in CONTROLS and not node.name:
            found.append('unnamed control: ' + what)
        elif states.contains(pyatspi.STATE_FOCUSABLE) and role == pyatspi.ROLE_HEADING:
            found.append('heading that takes a Tab stop: ' + what)
        elif (states.contains(pyatspi.STATE_FOCUSABLE) and not node.name
              and role not in CONTROLS and role != pyatspi.ROLE_LIST):
            found.append('unnamed Tab stop: ' + what)
    return found


def role_value(text):
    """The role an expectation names ("push button", or the states "focused", "focusable"), as
    the value the accessibility bus carries: at-spi's names for roles change between releases
    (at-spi2-core 2.56 calls a push button "button"), their values do not."""
    if text in ('focused', 'focusable'):
        return text
    return getattr(pyatspi, 'ROLE_' + text.upper().replace(' ', '_'))


def role_text(role):
    return role if isinstance(role, str) else pyatspi.Atspi.role_get_name(role)


def check(app, expectations):
    problems = faults(app)
    nodes = []
    for node, _ in walk(app):
        states = node.getState()
        if states.contains(pyatspi.STATE_SHOWING):
            nodes.append((node.getRole(), node.name))
            # States are checked the same way: "focused=Get Started", "focusable=Behavior".
            for state, label in ((pyatspi.STATE_FOCUSED, 'focused'),
                                 (pyatspi.STATE_FOCUSABLE, 'focusable')):
                if states.contains(state):
                    nodes.append((label, node.name))
    for expectation in expectations:
        role, name = expectation.split('=', 1)
        roles = [r for r, n in nodes if n == name]
        if not roles:
            problems.append('no showing control named %r' % name)
        elif role_value(role) not in roles:
            problems.append('%r is %s, not %s' % (name, ' or '.join(map(role_text, roles)), role))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


def click(app, name, times=1):
    """Clicks the middle of the first showing control with this name, with the pointer."""
    import subprocess
    for node, _ in walk(app):
        if node.name == name and node.getState().contains(pyatspi.STATE_SHOWING):
            extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            if extents.width <= 0 or extents.height <= 0:
                continue
            subprocess.run(['xdotool', 'mousemove', str(extents.x + extents.width // 2),
                            str(extents.y + extents.height // 2), 'click', '--repeat',
                            str(times), '1'], check=True)
            return True
    return False


def main():
    app = quellmar()
    if app is None:
        print('Quellmar is not on the accessibility bus', file=sys.stderr)
        return 2
    if sys.argv[1] == 'dump':
        dump(app)
        return 0
    if sys.argv[1] == 'check':
        return check(app, sys.argv[2:])
    act = {'click': click, 'activate': lambda app, name: click(app, name, 2)}.get(
        sys.argv[1], press)
    for name in sys.argv[2:]:
        if not act(app, name):
            print('no showing control named %r' % name, file=sys.stderr)
            return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
