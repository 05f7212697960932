// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "ui/MainWindowBindings.h"

namespace quellmar::ui {

void revealFileInFileManager(const QString& path) {
  // Absolute first: a relative path would not resolve in the file manager's process.
  const QUrl file = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"),
      QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  // Arguments: the list of file URIs and an empty startup ID.
  call << QStringList{file.toString(QUrl::FullyEncoded)} << QString();
  // Waits at most 3000 ms; no answer or no such service comes back as an error reply, and then the
  // folder holding the file is opened instead.
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
  if (reply.type() == QDBusMessage::ErrorMessage) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
  }
}

}  // namespace quellmar::ui
