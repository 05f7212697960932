// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <unordered_map>

#include "process/ProcessInfo.h"
#include "util/Signal.h"

class QSocketNotifier;

namespace quellmar {

// Reports when a watched process ends, through a pidfd that Qt's event loop watches: no polling,
// and no confusion with a later process that reuses the identifier.
class ProcessExitWatcher {
 public:
  ProcessExitWatcher();
  ~ProcessExitWatcher();
  ProcessExitWatcher(const ProcessExitWatcher&) = delete;
  ProcessExitWatcher& operator=(const ProcessExitWatcher&) = delete;

  // Starts watching; false when the process has already ended (or `key` names an older process
  // than the one holding the identifier now), or the system has no pidfds.
  bool watch(const ProcessKey& key);
  bool isWatching(const ProcessKey& key) const { return watches_.contains(key); }
  void unwatch(const ProcessKey& key);

  // Emitted once per watched process, after its watch has been dropped.
  Signal<ProcessKey> exited;

 private:
  struct Watch;
  void onReadable(const ProcessKey& key);

  std::unordered_map<ProcessKey, std::unique_ptr<Watch>, ProcessKeyHash> watches_;
};

}  // namespace quellmar
