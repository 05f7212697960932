// SPDX-License-Identifier: GPL-3.0-or-later
#include "kwin/KWinScriptLoader.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QStandardPaths>
#include <QTextStream>

#include "kwin/KWinBridgeProtocol.h"

namespace quellmar {
namespace {

QDBusMessage scriptingCall(const char* method) {
  return QDBusMessage::createMethodCall(QString::fromLatin1(kwinbridge::kKWinService),
                                        QString::fromLatin1(kwinbridge::kScriptingPath),
                                        QString::fromLatin1(kwinbridge::kScriptingInterface),
                                        QString::fromLatin1(method));
}

}  // namespace

KWinScriptLoader::KWinScriptLoader(QDBusConnection connection, QString scriptPath, QObject* parent)
    : QObject(parent), connection_(std::move(connection)), scriptPath_(std::move(scriptPath)) {}

QString KWinScriptLoader::installedScript() {
  return QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                QStringLiteral("quellmar/kwin/quellmar.js"));
}

void KWinScriptLoader::load() {
  if (scriptPath_.isEmpty()) {
    QTextStream(stderr) << "quellmar: the KWin script is not installed\n";
    return;
  }
  // A copy left by an earlier Quellmar would answer with another session; out first. The calls
  // are queued on one connection and reach KWin in this order.
  QDBusMessage unloadOld = scriptingCall("unloadScript");
  unloadOld << QString::fromLatin1(kwinbridge::kPluginName);
  connection_.asyncCall(unloadOld);
  // loadScript is overloaded on 5.27: the (ss) form names the plugin.
  QDBusMessage loadNew = scriptingCall("loadScript");
  loadNew << scriptPath_ << QString::fromLatin1(kwinbridge::kPluginName);
  auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(loadNew), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    if (w->isError()) {
      QTextStream(stderr) << "quellmar: KWin did not load the script: " << w->error().message()
                          << '\n';
      return;
    }
    connection_.asyncCall(scriptingCall("start"));
  });
}

void KWinScriptLoader::unload() {
  QDBusMessage call = scriptingCall("unloadScript");
  call << QString::fromLatin1(kwinbridge::kPluginName);
  // At exit, after the event loop: waited for briefly, so the request leaves before the process.
  connection_.call(call, QDBus::Block, 2000);
}

}  // namespace quellmar
