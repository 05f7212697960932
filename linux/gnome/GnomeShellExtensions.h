// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>

#include "desktop/DesktopSession.h"

namespace quellmar::gnome {

// Where Quellmar's extension stands in this login, as GNOME Shell tells it.
enum class ExtensionState {
  unknown,        // not asked yet, or the answer is on its way
  enabled,        // running in the Shell
  disabled,       // known to the Shell and switched off
  needsNewLogin,  // installed after this login began: the Shell loads it only at the next one
  notInstalled,   // neither the Shell nor the extensions folders have it
  error,          // the Shell could not run it; `error` says why
  outOfDate,      // the Shell refuses it as made for other versions of GNOME Shell
  noShell,        // no GNOME Shell answers on the session bus
};

struct ExtensionStatus {
  ExtensionState state = ExtensionState::unknown;
  // The Shell's own words for an error state.
  QString error;
  // On the `enabled-extensions` list, so the Shell starts it at the next login.
  bool enabledForNextLogin = false;
  // The Shell's switch for all extensions (other than its own) is off.
  bool extensionsSwitchedOff = false;

  bool operator==(const ExtensionStatus&) const = default;
};

// The org.gnome.shell `enabled-extensions` setting, which the Shell reads at login and follows
// while it runs.
struct EnabledExtensionsSetting {
  std::function<QStringList()> read;
  std::function<bool(const QStringList&)> write;
  // The user's setting through GSettings; reads nothing and writes nothing where GNOME Shell's
  // settings schema is not installed.
  static EnabledExtensionsSetting userSetting();
};

// Reads and follows the state of one extension through GNOME Shell's org.gnome.Shell.Extensions
// interface on the session bus, and switches it on. Every call is asynchronous.
class GnomeShellExtensions final : public QObject {
  Q_OBJECT

 public:
  // `installedOnDisk` tells whether the extension's files are in an extensions folder: a Shell
  // that does not know an installed extension started before it was installed.
  GnomeShellExtensions(QDBusConnection bus, QString uuid, std::function<bool()> installedOnDisk,
                       EnabledExtensionsSetting setting, QObject* parent = nullptr);
  // Quellmar's extension on the session bus, with the folders and the setting of this user.
  static GnomeShellExtensions* forQuellmar(QObject* parent = nullptr);

  const ExtensionStatus& status() const { return status_; }
  const QString& uuid() const { return uuid_; }

  // Asks the Shell again; `changed` follows when the answer differs.
  void refresh();
  // Switches the extension on: turns the Shell's extensions switch on if it is off, asks the Shell
  // to enable it and, where the Shell does not know it yet, puts it on the enabled-extensions
  // list for the next login.
  void enable();

  // Whether `uuid` has a metadata.json in the user's or a system extensions folder.
  static bool installedInExtensionFolders(const QString& uuid);

 Q_SIGNALS:
  void changed();

 private Q_SLOTS:
  void onStateChanged(const QString& uuid, const QVariantMap& info);
  void onStatusChanged(const QString& uuid, int state, const QString& error);
  void onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList& invalidated);

 private:
  void apply(const QVariantMap& info);
  void readSwitch();
  void setStatus(ExtensionStatus status);
  bool onNextLoginList() const;
  void addToNextLoginList();

  QDBusConnection bus_;
  QString uuid_;
  std::function<bool()> installedOnDisk_;
  EnabledExtensionsSetting setting_;
  ExtensionStatus status_;
  // Answers to calls made before the latest refresh are stale.
  quint64 generation_ = 0;
};

// Whether the session runs GNOME Shell (XDG_CURRENT_DESKTOP names GNOME).
bool isGnomeShellSession(const DesktopSession& session);

}  // namespace quellmar::gnome
