// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "tasks/Task.h"
#include "tasks/TaskLoop.h"
#include "util/Signal.h"

namespace quellmar {

class KWinBridge;

// Loads Quellmar's script into KWin and takes it out again, through KWin's scripting interface
// (org.kde.kwin.Scripting at /Scripting, the same on Plasma 5.27 and 6). Every call is
// asynchronous, and every answer is checked.
//
// The script is loaded under one of two names in turn, never under the name of the copy that
// runs: a copy an earlier Quellmar left behind, or one that stopped answering, keeps enforcing the
// list it holds until the new copy's list is in force (retireOthers), so that there is never a
// moment without one. KWin refuses a name still in use (it answers -1), and takes a script out
// only once it is back in its own event loop, so a name is reused only after KWin says it is
// free.
class KWinScriptLoader final : public QObject {
  Q_OBJECT

 public:
  // `loop` must outlive the loader.
  KWinScriptLoader(QDBusConnection connection, QString scriptPath, TaskLoop& loop,
                   QObject* parent = nullptr);
  ~KWinScriptLoader() override;

  // Loads the script whenever `bridge` wants it, and takes the other copies out once the one
  // loaded last enforces a list. `bridge` must outlive the loader.
  void follow(KWinBridge& bridge);

  // Loads the file under the name not in use and starts it. Asked again while a load is under
  // way, it loads once more after it.
  void load();
  // The copy loaded last enforces Quellmar's list: every other copy is taken out.
  void retireOthers();
  // Takes every copy out of KWin and runs the unveil script there (quellmar-unveil.js, beside
  // the script), which gives the windows the script veiled their opacity back; at exit.
  void unload();

  // The installed script: $XDG_DATA_DIRS/quellmar/kwin/quellmar.js, first found; empty if none.
  static QString installedScript();
  // The two names the script is loaded under, and the one earlier versions used.
  static QStringList pluginNames();

  struct State;

 private:
  std::shared_ptr<State> state_;
  TaskLoop& loop_;
  std::optional<TaskHandle> loading_;
  std::vector<Connection> following_;
};

}  // namespace quellmar
