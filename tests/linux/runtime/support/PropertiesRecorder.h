// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <vector>

namespace quellmar::testing {

// Records org.freedesktop.DBus.Properties.PropertiesChanged of one object.
class PropertiesRecorder : public QObject {
  Q_OBJECT

 public:
  // Subscribes to PropertiesChanged from one service and object path; Qt finds the slot by its
  // SLOT string, which must keep matching onChanged's argument types.
  PropertiesRecorder(QDBusConnection connection, const QString& service, const QString& path)
      : connection_(connection) {
    connection_.connect(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                        QStringLiteral("PropertiesChanged"), this,
                        SLOT(onChanged(QString, QVariantMap, QStringList)));
  }

  // Each signal adds one entry in arrival order, holding only the changed map; the interface name
  // and the invalidated names are dropped.
  std::vector<QVariantMap> changes;

 public Q_SLOTS:
  void onChanged(const QString&, const QVariantMap& changed, const QStringList&) {
    changes.push_back(changed);
  }

 private:
  QDBusConnection connection_;
};

}  // namespace quellmar::testing
