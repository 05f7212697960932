// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11/AppWindowMonitor.h"

#include <algorithm>

#include "x11/RunningApplicationController.h"
#include "x11/WindowQueries.h"

namespace quellmar {

AppWindowMonitor::AppWindowMonitor(XcbConnection& connection, ClientWindowWatcher& windows,
                                   RunningApplicationController& applications,
                                   MinimizeAction onMinimize, QObject* parent)
    : QObject(parent),
      connection_(connection),
      windows_(windows),
      applications_(applications),
      onMinimize_(std::move(onMinimize)) {
  connections_.push_back(windows_.minimizeChanged.connect(
      [this](const ClientWindowWatcher::MinimizeChange& change) { onMinimizeChanged(change); }));
  connections_.push_back(windows_.clientsChanged.connect(
      [this](const std::vector<xcb_window_t>& added, const std::vector<xcb_window_t>& removed) {
        onClientsChanged(added, removed);
      }));
  // A window manager that goes away takes minimize detection with it.
  connections_.push_back(windows_.windowManagerChanged.connect([this] {
    // A window manager that appears again registers nothing here; the next watch call does that.
    refreshTrust();
    if (!isTrusted_) {
      stopAll();
    }
  }));
}

AppWindowMonitor::~AppWindowMonitor() = default;

// The signal fires only on a real change, so repeated trust checks with the same answer stay
// quiet.
void AppWindowMonitor::setTrusted(bool trusted) {
  if (isTrusted_ != trusted) {
    isTrusted_ = trusted;
    Q_EMIT isTrustedChanged(trusted);
  }
}

void AppWindowMonitor::setRegistrationFailed(bool failed) {
  if (registrationFailed_ != failed) {
    registrationFailed_ = failed;
    Q_EMIT registrationFailedChanged(failed);
  }
}

void AppWindowMonitor::refreshTrust() {
  setTrusted(hasEwmhWindowManager(connection_));
}

void AppWindowMonitor::requestAccessibilityAccess() {
  refreshTrust();
}

void AppWindowMonitor::watch(const std::vector<AppLockTarget>& targets) {
  // Without a reporting window manager every earlier watch is dropped and nothing is registered;
  // registrationFailed keeps its old value.
  refreshTrust();
  if (!isTrusted_) {
    stopAll();
    return;
  }
  std::unordered_map<std::int32_t, AppLockTarget> wanted;
  for (const auto& target : targets) {
    // try_emplace keeps the first target when a process identifier repeats.
    wanted.try_emplace(target.processIdentifier, target);
  }
  // An observer, with its selected windows, survives only when its process maps to an equal target
  // before and after; a changed or dropped process loses both entries.
  for (auto it = observers_.begin(); it != observers_.end();) {
    auto oldTarget = targets_.find(it->first);
    auto newTarget = wanted.find(it->first);
    const bool same = (oldTarget == targets_.end() && newTarget == wanted.end()) ||
                      (oldTarget != targets_.end() && newTarget != wanted.end() &&
                       oldTarget->second == newTarget->second);
    if (same) {
      ++it;
    } else {
      targets_.erase(it->first);
      it = observers_.erase(it);
    }
  }
  // registrationFailed is cleared here and set again below by any process that fails.
  targets_ = wanted;
  setRegistrationFailed(false);

  std::unordered_set<std::int32_t> done;
  for (const auto& target : targets) {
    const std::int32_t pid = target.processIdentifier;
    // Each process is checked and registered once, however often it is named.
    if (!done.insert(pid).second) {
      continue;
    }
    // The process must be the application the target names, or there is nothing to watch.
    if (!applications_.runningApplication(targets_.at(pid))) {
      // A process that is not the named application stays in targets_ but has no observer, so its
      // minimizes are ignored.
      observers_.erase(pid);
      setRegistrationFailed(true);
      continue;
    }
    // Surviving observers register again too, adding windows that appeared since; an observer
    // whose windows all refused the selection still keeps its entry.
    observers_.try_emplace(pid);
    if (!registerWindows(pid)) {
      setRegistrationFailed(true);
    }
  }
}

void AppWindowMonitor::stopAll() {
  observers_.clear();
  targets_.clear();
}

bool AppWindowMonitor::registerWindows(std::int32_t pid) {
  auto target = targets_.find(pid);
  auto observer = observers_.find(pid);
  // Both maps must know the process, otherwise there is nothing to register for it.
  if (target == targets_.end() || observer == observers_.end()) {
    return false;
  }
  auto application = applications_.runningApplication(target->second);
  if (!application) {
    return false;
  }
  // Every window, however many: selecting events costs the server next to nothing.
  const auto accepted = windows_.selectClientEvents(application->windows);
  bool any = false;
  // accepted runs alongside application->windows: entry i says whether window i took the
  // selection, and only accepted windows are recorded.
  for (std::size_t i = 0; i < accepted.size(); ++i) {
    if (accepted[i]) {
      observer->second.insert(application->windows[i]);
      any = true;
    }
  }
  return any;
}

void AppWindowMonitor::onClientsChanged(const std::vector<xcb_window_t>& added,
                                        const std::vector<xcb_window_t>& removed) {
  // Removed windows leave every process's set, whichever one held them.
  for (auto& [pid, registered] : observers_) {
    for (xcb_window_t window : removed) {
      registered.erase(window);
    }
  }
  // A new window of a watched app is covered at once.
  std::unordered_set<std::int32_t> pids;
  for (xcb_window_t window : added) {
    // Only processes already observed are registered again, each once even when several of its
    // windows appeared.
    if (auto pid = windows_.processOf(window); pid && observers_.contains(*pid)) {
      pids.insert(*pid);
    }
  }
  for (std::int32_t pid : pids) {
    registerWindows(pid);
  }
}

void AppWindowMonitor::onMinimizeChanged(const ClientWindowWatcher::MinimizeChange& change) {
  // Only minimizes, not restores, that Quellmar did not request itself and whose window names a
  // process go further.
  if (!change.isMinimized || change.isOwnRequest || !change.processIdentifier) {
    return;
  }
  const std::int32_t pid = *change.processIdentifier;
  if (!observers_.contains(pid)) {
    return;
  }
  // Trust is checked again at the event itself; a lost window manager drops all watching instead
  // of reporting.
  refreshTrust();
  if (!isTrusted_) {
    stopAll();
    return;
  }
  auto target = targets_.find(pid);
  if (target == targets_.end()) {
    return;
  }
  // A recycled process identifier is never reported.
  const AppLockTarget watched = target->second;
  if (!applications_.isRunning(watched)) {
    return;
  }
  // An empty callback turns the report into a no-op.
  if (onMinimize_) {
    onMinimize_(watched);
  }
}

}  // namespace quellmar
