// SPDX-License-Identifier: GPL-3.0-or-later
#include "kwin/KWinScriptLoader.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>
#include <array>
#include <optional>

#include "kwin/KWinBridge.h"
#include "kwin/KWinBridgeProtocol.h"
#include "kwin/KWinEnforcement.h"
#include "tasks/Completion.h"

namespace quellmar {
namespace {

// How long KWin may take to let go of a name it was asked to take out, and how often to ask.
constexpr int kNameFreeChecks = 40;
constexpr double kNameFreeInterval = 0.05;

// Built outside the coroutines: GCC 12 miscompiles a braced list inside a co_await expression.
QDBusMessage scriptingCall(const char* method, const QVariantList& arguments) {
  auto message = QDBusMessage::createMethodCall(
      QString::fromLatin1(kwinbridge::kKWinService),
      QString::fromLatin1(kwinbridge::kScriptingPath),
      QString::fromLatin1(kwinbridge::kScriptingInterface), QString::fromLatin1(method));
  message.setArguments(arguments);
  return message;
}

QDBusMessage scriptingCall(const char* method) {
  return scriptingCall(method, QVariantList());
}

QDBusMessage scriptingCall(const char* method, const QString& plugin) {
  QVariantList arguments;
  arguments << plugin;
  return scriptingCall(method, arguments);
}

QDBusMessage loadCall(const QString& path, const QString& plugin) {
  QVariantList arguments;
  arguments << path << plugin;
  return scriptingCall("loadScript", arguments);
}

// KWin's answer: its first value, or none for an error.
Task<std::optional<QVariant>> ask(QDBusConnection connection, QDBusMessage message) {
  Completion<std::optional<QVariant>> answer(
      [connection, message](Completion<std::optional<QVariant>>::Resolver resolve) {
        auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(message));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                         [resolve](QDBusPendingCallWatcher* self) {
                           self->deleteLater();
                           if (self->isError()) {
                             resolve(std::nullopt);
                             return;
                           }
                           resolve(self->reply().arguments().value(0));
                         });
      });
  co_return co_await answer;
}

}  // namespace

struct KWinScriptLoader::State {
  QDBusConnection connection;
  QString scriptPath;
  // The name (0 or 1) of the copy loaded last, once KWin took one from this process.
  std::optional<int> current;
  // Copies to take out once the one loaded last enforces.
  QStringList retiring;
  bool loading = false;
  bool again = false;
  // The new copy enforced before its load was through: the others go once it is.
  bool retireWanted = false;

  State(QDBusConnection c, QString path) : connection(std::move(c)), scriptPath(std::move(path)) {}

  Task<std::optional<bool>> isLoaded(const QString& name) {
    const QDBusMessage question = scriptingCall("isScriptLoaded", name);
    const auto answer = co_await ask(connection, question);
    if (!answer) {
      co_return std::nullopt;
    }
    co_return answer->toBool();
  }

  // Whatever runs under `name` is taken out; true once KWin says the name is free.
  Task<bool> free(const QString& name) {
    const QDBusMessage request = scriptingCall("unloadScript", name);
    co_await ask(connection, request);
    for (int i = 0; i < kNameFreeChecks; ++i) {
      if (co_await isLoaded(name) == false) {
        co_return true;
      }
      if (!co_await sleepFor(kNameFreeInterval)) {
        co_return false;
      }
    }
    co_return false;
  }

  Task<void> loadOnce() {
    if (scriptPath.isEmpty()) {
      QTextStream(stderr) << "quellmar: the KWin script is not installed\n";
      co_return;
    }
    // The unveil script an earlier Quellmar ran as it ended has done its work.
    connection.asyncCall(
        scriptingCall("unloadScript", QString::fromLatin1(kwinbridge::kUnveilPluginName)));
    const QStringList names = pluginNames();
    // The name not in use by the copy loaded last; in a fresh Quellmar, the first free one. A
    // copy under the other name keeps enforcing until the new one does.
    int slot = current ? 1 - *current : 0;
    if (co_await isLoaded(names[slot]) == true) {
      if (!current && co_await isLoaded(names[1 - slot]) == false) {
        slot = 1 - slot;
      } else if (!co_await free(names[slot])) {
        QTextStream(stderr) << "quellmar: KWin did not take out the script under " << names[slot]
                            << '\n';
        co_return;
      }
    }
    const QDBusMessage request = loadCall(scriptPath, names[slot]);
    const auto id = co_await ask(connection, request);
    if (!id || !id->canConvert<int>() || id->toInt() < 0) {
      // The bridge asks again when no script says hello.
      QTextStream(stderr) << "quellmar: KWin did not load the script under " << names[slot] << '\n';
      co_return;
    }
    current = slot;
    retiring = QStringList{names[1 - slot], names[2]};
    const QDBusMessage start = scriptingCall("start");
    if (!co_await ask(connection, start)) {
      QTextStream(stderr) << "quellmar: KWin did not start the script\n";
    }
  }

  void retire() {
    retireWanted = false;
    for (const auto& name : std::exchange(retiring, {})) {
      connection.asyncCall(scriptingCall("unloadScript", name));
    }
  }

  static Task<void> run(std::shared_ptr<State> self) {
    // Not a do-while with co_await in its condition: GCC 12 miscompiles that (an illegal
    // instruction at the coroutine's start).
    for (;;) {
      self->again = false;
      co_await self->loadOnce();
      const bool cancelled = co_await currentTaskIsCancelled();
      if (!self->again || cancelled) {
        break;
      }
    }
    self->loading = false;
    if (self->retireWanted) {
      self->retire();
    }
  }
};

KWinScriptLoader::KWinScriptLoader(QDBusConnection connection, QString scriptPath, TaskLoop& loop,
                                   QObject* parent)
    : QObject(parent),
      state_(std::make_shared<State>(std::move(connection), std::move(scriptPath))),
      loop_(loop) {}

KWinScriptLoader::~KWinScriptLoader() {
  if (loading_) {
    loading_->cancel();
  }
}

QString KWinScriptLoader::installedScript() {
  return QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                QStringLiteral("quellmar/kwin/quellmar.js"));
}

QStringList KWinScriptLoader::pluginNames() {
  const QString base = QString::fromLatin1(kwinbridge::kPluginName);
  return {base + QStringLiteral(".a"), base + QStringLiteral(".b"), base};
}

void KWinScriptLoader::follow(KWinBridge& bridge) {
  following_.push_back(bridge.scriptWanted.connect([this] { load(); }));
  following_.push_back(bridge.connectionChanged.connect([this, &bridge] {
    if (kwinEnforcement(bridge) == KWinEnforcement::enforcing) {
      retireOthers();
    }
  }));
}

void KWinScriptLoader::load() {
  if (state_->loading) {
    state_->again = true;
    return;
  }
  state_->loading = true;
  loading_ = spawn(loop_, State::run(state_));
}

void KWinScriptLoader::retireOthers() {
  // A copy that says hello before KWin has answered its load: the names to take out are known
  // once the load is through.
  if (state_->loading) {
    state_->retireWanted = true;
    return;
  }
  state_->retire();
}

void KWinScriptLoader::unload() {
  // At exit, after the event loop: the last call is waited for briefly, so that every request
  // leaves (in order, on one connection) before the process does.
  for (const auto& name : pluginNames()) {
    state_->connection.asyncCall(scriptingCall("unloadScript", name));
  }
  if (state_->scriptPath.isEmpty()) {
    state_->connection.call(scriptingCall("isScriptLoaded", pluginNames().front()), QDBus::Block,
                            2000);
    return;
  }
  // The script leaves its veils on the windows of apps that were locked; the unveil script,
  // installed beside it, gives them their opacity back. The windows stay minimized.
  const QString unveil = QString::fromLatin1(kwinbridge::kUnveilPluginName);
  state_->connection.asyncCall(scriptingCall("unloadScript", unveil));
  state_->connection.asyncCall(
      loadCall(QFileInfo(state_->scriptPath)
                   .dir()
                   .filePath(QString::fromLatin1(kwinbridge::kUnveilScriptFile)),
               unveil));
  state_->connection.call(scriptingCall("start"), QDBus::Block, 2000);
}

}  // namespace quellmar
