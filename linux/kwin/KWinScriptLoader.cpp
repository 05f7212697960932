// SPDX-License-Identifier: GPL-3.0-or-later
#include "kwin/KWinScriptLoader.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFileInfo>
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

QDBusMessage unloadCall(const char* plugin) {
  QDBusMessage call = scriptingCall("unloadScript");
  call << QString::fromLatin1(plugin);
  return call;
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
  // A copy left by an earlier Quellmar would answer with another session; out first, with the
  // unveil script an earlier Quellmar ran as it ended. The calls are queued on one connection and
  // reach KWin in this order.
  connection_.asyncCall(unloadCall(kwinbridge::kPluginName));
  connection_.asyncCall(unloadCall(kwinbridge::kUnveilPluginName));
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
  // At exit, after the event loop: the last call is waited for briefly, so that every request
  // leaves (in order, on one connection) before the process does.
  if (scriptPath_.isEmpty()) {
    connection_.call(unloadCall(kwinbridge::kPluginName), QDBus::Block, 2000);
    return;
  }
  connection_.asyncCall(unloadCall(kwinbridge::kPluginName));
  // The script leaves its veils on the windows of apps that were locked; the unveil script,
  // installed beside it, gives them their opacity back. The windows stay minimized.
  connection_.asyncCall(unloadCall(kwinbridge::kUnveilPluginName));
  QDBusMessage loadUnveil = scriptingCall("loadScript");
  loadUnveil
      << QFileInfo(scriptPath_).dir().filePath(QString::fromLatin1(kwinbridge::kUnveilScriptFile))
      << QString::fromLatin1(kwinbridge::kUnveilPluginName);
  connection_.asyncCall(loadUnveil);
  connection_.call(scriptingCall("start"), QDBus::Block, 2000);
}

}  // namespace quellmar
