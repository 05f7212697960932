# SPDX-License-Identifier: GPL-3.0-or-later
"""A polkit authority for python3-dbusmock that talks to the session's authentication agent as
polkitd does: CheckAuthorization with user interaction asks the registered agent to begin
(the Shell shows its dialog), and the test decides the answer (Answer), which also closes the
agent's dialog. Prompts() lists every action the owner was asked about; checks without
interaction are answered no at once."""

import dbus

from dbusmock import MOCK_IFACE

BUS_NAME = 'org.freedesktop.PolicyKit1'
MAIN_OBJ = '/org/freedesktop/PolicyKit1/Authority'
MAIN_IFACE = 'org.freedesktop.PolicyKit1.Authority'
SYSTEM_BUS = True
AGENT_IFACE = 'org.freedesktop.PolicyKit1.AuthenticationAgent'


def load(mock, parameters):
    mock.AddProperties(MAIN_IFACE, dbus.Dictionary({
        'BackendName': 'local',
        # New enough to understand "always check", which an authority asked for root needs.
        'BackendVersion': '126',
        'BackendFeatures': dbus.UInt32(1, variant_level=1),
    }, signature='sv'))
    mock.agent = None
    mock.pending = []
    mock.prompts = []
    mock.cancelled = []
    mock.uid = int(parameters.get('uid', 0))


@dbus.service.method(MAIN_IFACE, in_signature='(sa{sv})sa{ss}us', out_signature='(bba{ss})',
                     async_callbacks=('ok_cb', 'err_cb'))
def CheckAuthorization(self, _subject, action_id, _details, flags, _cancellation_id, ok_cb,
                       err_cb):
    if not int(flags) & 1:
        # The Shell's own questions without a prompt (network, Thunderbolt): no.
        ok_cb((False, False, dbus.Dictionary({}, signature='ss')))
        return
    self.prompts.append(str(action_id))
    cookie = 'quellmar-e2e-%d' % len(self.prompts)
    self.pending.append((ok_cb, cookie))
    if self.agent:
        name, path = self.agent
        identity = dbus.Struct(('unix-user', {'uid': dbus.UInt32(self.uid, variant_level=1)}),
                               signature='sa{sv}')
        self.connection.get_object(name, path).BeginAuthentication(
            action_id, 'Authentication is required to open a protected app', '',
            dbus.Dictionary({}, signature='ss'), cookie, dbus.Array([identity], signature='(sa{sv})'),
            dbus_interface=AGENT_IFACE, timeout=3600,
            reply_handler=lambda *args: None, error_handler=lambda *args: None)


@dbus.service.method(MAIN_IFACE, in_signature='s', out_signature='')
def CancelCheckAuthorization(self, cancellation_id):
    self.cancelled.append(str(cancellation_id))


@dbus.service.method(MAIN_IFACE, in_signature='(sa{sv})ss', out_signature='',
                     sender_keyword='sender')
def RegisterAuthenticationAgent(self, _subject, _locale, object_path, sender=None):
    self.agent = (sender, object_path)
    # polkitd announces every agent that comes or goes with the authority's Changed.
    self.EmitSignal(MAIN_IFACE, 'Changed', '', [])


@dbus.service.method(MAIN_IFACE, in_signature='(sa{sv})ssa{sv}', out_signature='',
                     sender_keyword='sender')
def RegisterAuthenticationAgentWithOptions(self, _subject, _locale, object_path, _options,
                                           sender=None):
    self.agent = (sender, object_path)
    self.EmitSignal(MAIN_IFACE, 'Changed', '', [])


@dbus.service.method(MAIN_IFACE, in_signature='(sa{sv})s', out_signature='')
def UnregisterAuthenticationAgent(self, _subject, _object_path):
    self.agent = None
    self.EmitSignal(MAIN_IFACE, 'Changed', '', [])


@dbus.service.method(MAIN_IFACE, in_signature='s(sa{sv})', out_signature='')
def AuthenticationAgentResponse(_self, _cookie, _identity):
    pass


@dbus.service.method(MAIN_IFACE, in_signature='us(sa{sv})', out_signature='')
def AuthenticationAgentResponse2(_self, _uid, _cookie, _identity):
    pass


@dbus.service.method(MOCK_IFACE, in_signature='b', out_signature='')
def Answer(self, allowed):
    '''Closes the agent's dialog and answers every waiting CheckAuthorization.'''
    for ok_cb, cookie in self.pending:
        if self.agent:
            name, path = self.agent
            self.connection.get_object(name, path).CancelAuthentication(
                cookie, dbus_interface=AGENT_IFACE,
                reply_handler=lambda *args: None, error_handler=lambda *args: None)
        ok_cb((bool(allowed), False, dbus.Dictionary({}, signature='ss')))
    self.pending = []


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='as')
def Prompts(self):
    return dbus.Array(self.prompts, signature='s')


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='as')
def Cancelled(self):
    return dbus.Array(self.cancelled, signature='s')


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='i')
def Waiting(self):
    return len(self.pending)


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='b')
def HasAgent(self):
    return self.agent is not None
