// SPDX-License-Identifier: GPL-3.0-or-later
#include "process/ProcessExitWatcher.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace quellmar {

// The notifier must go before the descriptor it watches.
struct ProcessExitWatcher::Watch {
  explicit Watch(int fd) : fd(fd) {}
  ~Watch() {
    notifier.reset();
    ::close(fd);
  }
  int fd;
  std::unique_ptr<QSocketNotifier> notifier;
};

ProcessExitWatcher::ProcessExitWatcher() = default;
ProcessExitWatcher::~ProcessExitWatcher() = default;

bool ProcessExitWatcher::watch(const ProcessKey& key) {
  if (watches_.contains(key)) {
    return true;
  }
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, key.pid, 0));
  if (fd < 0) {
    return false;
  }
  auto entry = std::make_unique<Watch>(fd);
  // The descriptor names whichever process held the identifier when it was opened; it is the
  // one we mean only if that process is still the one with this start time.
  if (!isProcessAlive(key)) {
    return false;
  }
  entry->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  QObject::connect(entry->notifier.get(), &QSocketNotifier::activated, entry->notifier.get(),
                   [this, key] { onReadable(key); });
  watches_.emplace(key, std::move(entry));
  return true;
}

void ProcessExitWatcher::unwatch(const ProcessKey& key) {
  auto found = watches_.find(key);
  if (found == watches_.end()) {
    return;
  }
  // This may run inside the notifier's own signal: let Qt delete it once it has returned.
  QSocketNotifier* notifier = found->second->notifier.release();
  notifier->setEnabled(false);
  notifier->deleteLater();
  watches_.erase(found);
}

void ProcessExitWatcher::onReadable(const ProcessKey& key) {
  if (!watches_.contains(key)) {
    return;
  }
  unwatch(key);
  exited.emit(key);
}

}  // namespace quellmar
