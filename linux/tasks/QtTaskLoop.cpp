// SPDX-License-Identifier: GPL-3.0-or-later
#include "tasks/QtTaskLoop.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <system_error>
#include <vector>

namespace quellmar {
namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
// Far enough for any deadline Quellmar sets, small enough that adding it to the clock never
// overflows.
constexpr double kLongestDelaySeconds = 100.0 * 365 * 24 * 3600;

timespec toTimespec(std::int64_t nanoseconds) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(nanoseconds / kNanosecondsPerSecond);
  ts.tv_nsec = static_cast<long>(nanoseconds % kNanosecondsPerSecond);
  return ts;
}

}  // namespace

QtTaskLoop::QtTaskLoop() : receiver_(std::make_unique<QObject>()) {
  timerFd_ = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
  if (timerFd_ < 0) {
    // Without timers no sleep would ever end and no unlock would ever expire: refuse to run.
    throw std::system_error(errno, std::generic_category(), "timerfd_create(CLOCK_BOOTTIME)");
  }
  notifier_ = std::make_unique<QSocketNotifier>(timerFd_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, receiver_.get(),
                   [this] { fireDueTimers(); });
}

QtTaskLoop::~QtTaskLoop() {
  // Suspended tasks cancel their timers through this object while they are destroyed.
  destroyRemainingTasks();
  timers_.clear();
  deadlines_.clear();
  notifier_.reset();
  // Dropping the receiver drops every posted function that has not run yet.
  receiver_.reset();
  ::close(timerFd_);
}

std::int64_t QtTaskLoop::bootClockNanoseconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * kNanosecondsPerSecond + ts.tv_nsec;
}

double QtTaskLoop::bootClockSeconds() {
  return static_cast<double>(bootClockNanoseconds()) / kNanosecondsPerSecond;
}

double QtTaskLoop::now() const {
  return bootClockSeconds();
}

void QtTaskLoop::post(std::function<void()> fn) {
  QMetaObject::invokeMethod(receiver_.get(), std::move(fn), Qt::QueuedConnection);
}

TaskLoop::TimerId QtTaskLoop::startTimer(double seconds, std::function<void()> fn) {
  const double delay =
      std::isfinite(seconds) && seconds > 0 ? std::min(seconds, kLongestDelaySeconds) : 0.0;
  const std::int64_t deadline =
      bootClockNanoseconds() + static_cast<std::int64_t>(std::llround(delay * 1e9));
  const TimerId id = nextId_++;
  timers_.emplace(Key{deadline, id}, std::move(fn));
  deadlines_.emplace(id, deadline);
  rearm();
  return id;
}

void QtTaskLoop::cancelTimer(TimerId id) {
  auto found = deadlines_.find(id);
  if (found == deadlines_.end()) {
    return;
  }
  timers_.erase(Key{found->second, id});
  deadlines_.erase(found);
  rearm();
}

void QtTaskLoop::rearm() {
  itimerspec spec{};
  if (!timers_.empty()) {
    // An absolute deadline already in the past fires at once; zero would disarm instead.
    spec.it_value = toTimespec(std::max<std::int64_t>(timers_.begin()->first.first, 1));
  }
  ::timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &spec, nullptr);
}

void QtTaskLoop::fireDueTimers() {
  std::uint64_t expirations = 0;
  // Only drains the descriptor; the deadlines below decide what is due.
  [[maybe_unused]] const auto drained = ::read(timerFd_, &expirations, sizeof expirations);

  // Timers started by these callbacks wait for the next round, so a callback that keeps
  // starting zero-second timers cannot starve the rest of the event loop.
  const std::int64_t now = bootClockNanoseconds();
  std::vector<Key> due;
  for (const auto& [key, fn] : timers_) {
    if (key.first > now) {
      break;
    }
    due.push_back(key);
  }
  for (const Key& key : due) {
    auto found = timers_.find(key);
    if (found == timers_.end()) {
      continue;  // cancelled by an earlier callback of this round
    }
    auto fn = std::move(found->second);
    timers_.erase(found);
    deadlines_.erase(key.second);
    fn();
  }
  rearm();
}

}  // namespace quellmar
