// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace quellmar {

// Loads Quellmar's script into KWin and takes it out again, through KWin's scripting interface
// (org.kde.kwin.Scripting at /Scripting, the same on Plasma 5.27 and 6). Every call is
// asynchronous; a KWin that refuses shows up as a script that never says hello, which the bridge
// notices and asks for again.
class KWinScriptLoader final : public QObject {
  Q_OBJECT

 public:
  KWinScriptLoader(QDBusConnection connection, QString scriptPath, QObject* parent = nullptr);

  // Replaces any earlier copy under Quellmar's plugin name, loads the file, and starts it.
  void load();
  // Takes the script out of KWin and runs the unveil script there (quellmar-unveil.js, beside
  // the script), which gives the windows the script veiled their opacity back; at exit.
  void unload();

  // The installed script: $XDG_DATA_DIRS/quellmar/kwin/quellmar.js, first found; empty if none.
  static QString installedScript();

 private:
  QDBusConnection connection_;
  QString scriptPath_;
};

}  // namespace quellmar
