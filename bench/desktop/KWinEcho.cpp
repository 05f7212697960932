// SPDX-License-Identifier: GPL-3.0-or-later
// Quellmar's end of the KWin bridge by itself, for the time-to-cover benchmark: it takes
// Quellmar's bus name on the session bus, loads the script into the KWin there, and once the
// script has said hello times bare round trips through KWinBridge::echo(). One line per round
// trip on standard output, in milliseconds. Run it where Quellmar itself is not running.
//
//   kwin_echo_bench SCRIPT [ROUND_TRIPS]
#include <QCoreApplication>
#include <QDBusConnection>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#include <optional>
#include <vector>

#include "kwin/KWinBridge.h"
#include "kwin/KWinScriptLoader.h"
#include "tasks/QtTaskLoop.h"
#include "tasks/Task.h"

namespace {

using quellmar::KWinBridge;
using quellmar::Task;

// A script replaced meanwhile (an earlier Quellmar's copy going away) fails an echo; the round
// trips carry on with the script that says hello next.
Task<void> roundTrips(KWinBridge& bridge, int count, std::vector<double>& samples) {
  while (static_cast<int>(samples.size()) < count) {
    if (!bridge.isScriptConnected()) {
      co_await quellmar::sleepFor(0.05);
      continue;
    }
    if (const std::optional<double> ms = co_await bridge.echo()) {
      samples.push_back(*ms);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: kwin_echo_bench SCRIPT [ROUND_TRIPS]\n");
    return 2;
  }
  const int count = argc > 2 ? std::atoi(argv[2]) : 200;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.registerService(QStringLiteral("io.quellmar.Quellmar"))) {
    std::fprintf(stderr, "kwin_echo_bench: Quellmar's bus name is taken\n");
    return 1;
  }
  quellmar::QtTaskLoop loop;
  KWinBridge bridge(bus, loop);
  quellmar::KWinScriptLoader loader(bus, QString::fromLocal8Bit(argv[1]), loop);
  loader.follow(bridge);
  if (!bridge.publish()) {
    std::fprintf(stderr, "kwin_echo_bench: the bridge's object path is taken\n");
    return 1;
  }
  std::vector<double> samples;
  bool started = false;
  auto hello = bridge.scriptStarted.connect([&] {
    if (started) {
      return;
    }
    started = true;
    quellmar::spawn(loop,
                    [](KWinBridge& bridge, int count, std::vector<double>& samples,
                       QCoreApplication& app) -> Task<void> {
                      co_await roundTrips(bridge, count, samples);
                      app.quit();
                    }(bridge, count, samples, app));
  });
  QTimer::singleShot(30000, &app, [&app] { app.exit(1); });
  const int status = app.exec();
  loader.unload();
  QTextStream out(stdout);
  for (const double ms : samples) {
    out << ms << '\n';
  }
  if (status != 0 || static_cast<int>(samples.size()) != count) {
    std::fprintf(stderr, "kwin_echo_bench: %zu of %d round trips; the script %s\n", samples.size(),
                 count, started ? "said hello" : "never said hello");
    return 1;
  }
  return 0;
}
