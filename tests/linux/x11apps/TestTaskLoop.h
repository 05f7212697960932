#pragma once

#include <time.h>

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <unordered_map>

#include "tasks/TaskLoop.h"

namespace quellmar::testing {

// A small TaskLoop on Qt's event loop for these tests; it also counts the timers it was asked
// for, so a test can see that a cancelled task stopped polling.
class TestTaskLoop final : public TaskLoop {
 public:
  TestTaskLoop() : receiver_(std::make_unique<QObject>()) {}
  ~TestTaskLoop() override {
    destroyRemainingTasks();
    timers_.clear();
  }

  double now() const override {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
  }

  void post(std::function<void()> fn) override {
    QMetaObject::invokeMethod(receiver_.get(), std::move(fn), Qt::QueuedConnection);
  }

  TimerId startTimer(double seconds, std::function<void()> fn) override {
    const TimerId id = nextId_++;
    ++timersStarted_;
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer.get(), &QTimer::timeout, receiver_.get(), [this, id] {
      auto found = timers_.find(id);
      if (found == timers_.end()) {
        return;
      }
      auto fn = std::move(found->second.fn);
      found->second.timer.release()->deleteLater();
      timers_.erase(found);
      fn();
    });
    timer->start(static_cast<int>(seconds * 1000));
    timers_[id] = Entry{std::move(timer), std::move(fn)};
    return id;
  }

  void cancelTimer(TimerId id) override { timers_.erase(id); }

  int timersStarted() const { return timersStarted_; }

 private:
  struct Entry {
    std::unique_ptr<QTimer> timer;
    std::function<void()> fn;
  };
  std::unique_ptr<QObject> receiver_;
  std::unordered_map<TimerId, Entry> timers_;
  TimerId nextId_ = 1;
  int timersStarted_ = 0;
};

}  // namespace quellmar::testing
