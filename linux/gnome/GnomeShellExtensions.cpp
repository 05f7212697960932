// SPDX-License-Identifier: GPL-3.0-or-later
#include "gnome/GnomeShellExtensions.h"

#include <gio/gio.h>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QStandardPaths>
#include <memory>
#include <utility>

#include "gnome/GnomeExtensionId.h"

namespace quellmar::gnome {

namespace {

// The Shell's bus name and object path, shared by the Extensions calls, the Properties Get and Set
// calls and every signal this class matches.
const QString kShell = QStringLiteral("org.gnome.Shell");
const QString kPath = QStringLiteral("/org/gnome/Shell");
const QString kInterface = QStringLiteral("org.gnome.Shell.Extensions");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kSwitch = QStringLiteral("UserExtensionsEnabled");

// GNOME Shell's ExtensionState values (the 45 series adds DISABLING and ENABLING).
enum ShellState {
  // Only these values get their own case in apply(); anything else, including kUninstalled when
  // the info has no state at all, falls to its default branch, which checks the disk.
  kEnabled = 1,
  kDisabled = 2,
  kError = 3,
  kOutOfDate = 4,
  kDownloading = 5,
  kInitialized = 6,
  kDisabling = 7,
  kEnabling = 8,
  kUninstalled = 99,
};

// Peels every nested QDBusVariant layer, since a property or info value can arrive as a variant
// holding a variant; any other value is returned unchanged.
QVariant unwrap(QVariant value) {
  while (value.userType() == qMetaTypeId<QDBusVariant>()) {
    value = value.value<QDBusVariant>().variant();
  }
  return value;
}

// A reply's dictionary reaches Qt as a QDBusArgument still to be demarshalled, which qdbus_cast
// turns into a map; anything else goes through toMap(), so a value that is not a map gives an
// empty one and apply() takes its default branch.
QVariantMap mapFrom(const QVariant& value) {
  if (value.userType() == qMetaTypeId<QDBusArgument>()) {
    return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
  }
  return value.toMap();
}

// Callers append the arguments with operator<< before sending.
QDBusMessage shellCall(const QString& interface, const QString& method) {
  auto call = QDBusMessage::createMethodCall(kShell, kPath, interface, method);
  // Asking about the Shell must never start one.
  call.setAutoStartService(false);
  return call;
}

}  // namespace

// The lookup only checks that the schema exists; the reference is dropped at once and GSettings is
// then created by its id.
EnabledExtensionsSetting EnabledExtensionsSetting::userSetting() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source ? g_settings_schema_source_lookup(source, "org.gnome.shell", TRUE) : nullptr;
  if (!schema) {
    // g_settings_new() aborts on a schema that is not installed.
    return {[] { return QStringList(); }, [](const QStringList&) { return false; }};
  }
  g_settings_schema_unref(schema);
  // Both lambdas share this pointer, so the GSettings object lives as long as any copy of the
  // returned setting and is unreffed when the last copy goes.
  std::shared_ptr<GSettings> settings(g_settings_new("org.gnome.shell"), g_object_unref);
  const char* key = "enabled-extensions";
  return {[settings, key] {
            QStringList out;
            // g_settings_get_strv returns a newly allocated NULL-terminated array; each entry is
            // copied into the list before g_strfreev releases it.
            gchar** values = g_settings_get_strv(settings.get(), key);
            for (gchar** v = values; v && *v; ++v) {
              out << QString::fromUtf8(*v);
            }
            g_strfreev(values);
            return out;
          },
          [settings, key](const QStringList& list) {
            // Every UTF-8 buffer is stored before any pointer is taken, so growing the vector
            // cannot move a buffer whose address is already in `values`; the trailing nullptr
            // makes the NULL-terminated array GSettings expects.
            std::vector<QByteArray> utf8;
            std::vector<const gchar*> values;
            for (const QString& item : list) {
              utf8.push_back(item.toUtf8());
            }
            for (const auto& item : utf8) {
              values.push_back(item.constData());
            }
            values.push_back(nullptr);
            // g_settings_set_strv returns FALSE when the key is not writable, and the writer
            // passes that on.
            return g_settings_set_strv(settings.get(), key, values.data()) != FALSE;
          }};
}

GnomeShellExtensions::GnomeShellExtensions(QDBusConnection bus, QString uuid,
                                           std::function<bool()> installedOnDisk,
                                           EnabledExtensionsSetting setting, QObject* parent)
    : QObject(parent),
      bus_(std::move(bus)),
      uuid_(std::move(uuid)),
      installedOnDisk_(std::move(installedOnDisk)),
      setting_(std::move(setting)) {
  // refresh() and enable() test the same condition, so without a bus the status stays noShell.
  if (!bus_.isConnected()) {
    status_.state = ExtensionState::noShell;
    return;
  }
  bus_.connect(kShell, kPath, kInterface, QStringLiteral("ExtensionStateChanged"), this,
               SLOT(onStateChanged(QString, QVariantMap)));
  // Sent beside ExtensionStateChanged, and alone by older Shells.
  bus_.connect(kShell, kPath, kInterface, QStringLiteral("ExtensionStatusChanged"), this,
               SLOT(onStatusChanged(QString, int, QString)));
  // PropertiesChanged is how the global extensions switch reaches onPropertiesChanged, which
  // ignores other interfaces and properties.
  bus_.connect(kShell, kPath, kProperties, QStringLiteral("PropertiesChanged"), this,
               SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
  // A Shell that restarts (X11's Alt+F2 r, or a new login's) knows its extensions afresh.
  auto* watcher =
      new QDBusServiceWatcher(kShell, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
  // Any change of owner triggers refresh(); when the Shell has gone, GetExtensionInfo fails and
  // the status becomes noShell.
  connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { refresh(); });
  // The answer comes asynchronously; until it does, the status stays unknown.
  refresh();
}

GnomeShellExtensions* GnomeShellExtensions::forQuellmar(QObject* parent) {
  const QString uuid = QString::fromLatin1(kExtensionUuid);
  return new GnomeShellExtensions(
      QDBusConnection::sessionBus(), uuid, [uuid] { return installedInExtensionFolders(uuid); },
      EnabledExtensionsSetting::userSetting(), parent);
}

bool GnomeShellExtensions::installedInExtensionFolders(const QString& uuid) {
  // GenericDataLocation covers the user's data folder and then the system ones; locate() returns
  // an empty string when none has the file.
  return !QStandardPaths::locate(
              QStandardPaths::GenericDataLocation,
              QStringLiteral("gnome-shell/extensions/%1/metadata.json").arg(uuid))
              .isEmpty();
}

bool GnomeShellExtensions::onNextLoginList() const {
  // The setting is read again on each call, so changes made outside Quellmar show up at the next
  // status update; without a reader the extension counts as not listed.
  return setting_.read && setting_.read().contains(uuid_);
}

void GnomeShellExtensions::addToNextLoginList() {
  if (!setting_.read || !setting_.write) {
    return;
  }
  QStringList list = setting_.read();
  // Appends only when absent, so repeated calls leave a single entry.
  if (!list.contains(uuid_)) {
    list << uuid_;
    setting_.write(list);
  }
}

void GnomeShellExtensions::refresh() {
  if (!bus_.isConnected()) {
    return;
  }
  // Each refresh and each signalled change bumps generation_, and the reply is checked against
  // this snapshot. Example: refresh takes 4, an ExtensionStateChanged makes it 5, and the late
  // reply for 4 is dropped.
  const quint64 generation = ++generation_;
  auto call = shellCall(kInterface, QStringLiteral("GetExtensionInfo"));
  call << uuid_;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, generation](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            // A state change signalled since asking is newer than this answer.
            if (generation != generation_) {
              return;
            }
            const QDBusMessage reply = w->reply();
            // An error reply, which is what comes back when no Shell owns the name since autostart
            // is off, or an empty one sets noShell and keeps the error text.
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
              ExtensionStatus next = status_;
              next.state = ExtensionState::noShell;
              next.error = reply.errorMessage();
              next.enabledForNextLogin = onNextLoginList();
              setStatus(next);
              return;
            }
            apply(mapFrom(reply.arguments().constFirst()));
          });
  // The switch is read beside the info; its reply is not checked against the generation, since it
  // only sets extensionsSwitchedOff.
  readSwitch();
}

void GnomeShellExtensions::readSwitch() {
  auto call = shellCall(kProperties, QStringLiteral("Get"));
  call << kInterface << kSwitch;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    const QDBusMessage reply = w->reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
      return;
    }
    ExtensionStatus next = status_;
    // The property says whether user extensions are on, so the stored flag is its negation.
    next.extensionsSwitchedOff = !unwrap(reply.arguments().constFirst()).toBool();
    setStatus(next);
  });
}

void GnomeShellExtensions::apply(const QVariantMap& info) {
  // Starting from the current status keeps extensionsSwitchedOff, while the error is cleared so
  // only an error state carries text.
  ExtensionStatus next = status_;
  next.error.clear();
  next.enabledForNextLogin = onNextLoginList();
  const QVariant state = unwrap(info.value(QStringLiteral("state")));
  // The Shell sends the state as a double; a missing key gives an invalid variant and so
  // kUninstalled.
  const int shellState = state.isValid() ? static_cast<int>(state.toDouble()) : kUninstalled;
  switch (shellState) {
    case kEnabled:
    // Transitional states report where they are heading: ENABLING counts as enabled, and DISABLING
    // as disabled.
    case kEnabling:
      next.state = ExtensionState::enabled;
      break;
    case kDisabled:
    case kInitialized:
    case kDisabling:
      next.state = ExtensionState::disabled;
      break;
    case kError:
      next.state = ExtensionState::error;
      next.error = unwrap(info.value(QStringLiteral("error"))).toString();
      break;
    case kOutOfDate:
      next.state = ExtensionState::outOfDate;
      break;
    case kDownloading:
      // DOWNLOADING shows as unknown until the Shell signals the next state.
      next.state = ExtensionState::unknown;
      break;
    default:
      // The Shell answers an empty description for an extension it has not loaded: one
      // installed since this login began, or none at all.
      next.state = installedOnDisk_ && installedOnDisk_() ? ExtensionState::needsNewLogin
                                                          : ExtensionState::notInstalled;
      break;
  }
  setStatus(next);
}

void GnomeShellExtensions::enable() {
  if (!bus_.isConnected() || status_.state == ExtensionState::noShell) {
    // With no Shell to ask, only the login list can change; the refresh then reports the new
    // enabledForNextLogin.
    addToNextLoginList();
    refresh();
    return;
  }
  if (status_.extensionsSwitchedOff) {
    // With the switch off the Shell runs no extension from the enabled list, ours included.
    auto set = shellCall(kProperties, QStringLiteral("Set"));
    set << kInterface << kSwitch << QVariant::fromValue(QDBusVariant(true));
    // The reply is not awaited; the new switch value comes back through PropertiesChanged.
    bus_.asyncCall(set);
  }
  auto call = shellCall(kInterface, QStringLiteral("EnableExtension"));
  call << uuid_;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    const QDBusMessage reply = w->reply();
    // Only a true reply counts as enabled; an error, an empty answer or false all fall back to the
    // login list.
    const bool done = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                      unwrap(reply.arguments().constFirst()).toBool();
    if (!done) {
      // A Shell that has not loaded the extension refuses: the setting it reads at login takes it.
      addToNextLoginList();
    }
    // Refreshing after either outcome picks up the new state even if the Shell signals nothing.
    refresh();
  });
}

void GnomeShellExtensions::onStateChanged(const QString& uuid, const QVariantMap& info) {
  // The Shell signals changes of every extension, so anything not about this uuid is dropped; the
  // generation bump then discards any GetExtensionInfo reply still on its way.
  if (uuid != uuid_) {
    return;
  }
  ++generation_;
  apply(info);
}

void GnomeShellExtensions::onStatusChanged(const QString& uuid, int state, const QString& error) {
  if (uuid != uuid_) {
    return;
  }
  ++generation_;
  // The older signal's state and error are reshaped into the map apply() reads, the state as a
  // double as in the newer signal.
  apply({{QStringLiteral("state"), double(state)}, {QStringLiteral("error"), error}});
}

void GnomeShellExtensions::onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                               const QStringList&) {
  if (interface != kInterface || !changed.contains(kSwitch)) {
    return;
  }
  ExtensionStatus next = status_;
  next.extensionsSwitchedOff = !unwrap(changed.value(kSwitch)).toBool();
  setStatus(next);
}

void GnomeShellExtensions::setStatus(ExtensionStatus status) {
  // An unchanged status emits nothing, so repeated signals or refreshes with the same answer raise
  // no changed().
  if (status == status_) {
    return;
  }
  status_ = std::move(status);
  Q_EMIT changed();
}

bool isGnomeShellSession(const DesktopSession& session) {
  // The desktop value is a colon-separated list matched case-insensitively: "ubuntu:GNOME" splits
  // into two names and matches on the second.
  const auto names = QString::fromStdString(session.desktop).split(QLatin1Char(':'));
  for (const QString& name : names) {
    if (name.compare(QStringLiteral("GNOME"), Qt::CaseInsensitive) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace quellmar::gnome
