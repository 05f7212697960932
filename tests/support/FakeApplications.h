// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "coordinator/ProtectedApplicationControlling.h"
#include "tasks/Completion.h"

namespace quellmar::testing {

// A small desktop: which processes run, which are hidden, which one is in front. Apps can be told
// to refuse hiding or to never arrive in front when activated. Create it with std::make_shared.
class FakeApplications final : public ProtectedApplicationControlling,
                               public std::enable_shared_from_this<FakeApplications> {
 public:
  enum class ActivateOutcome {
    arrives,      // unhidden and frontmost; answers true
    staysBehind,  // unhidden but another window stays in front; answers true
    fails,        // nothing happens; answers false
    waitForTest,  // the answer waits for releaseActivation()
  };

  struct App {
    AppLockTarget target;
    bool running = true;
    bool hidden = false;
    bool refusesHide = false;
  };

  enum class HideTiming {
    atOnce,       // answered as soon as it is asked
    waitForTest,  // the answer waits for answerHides(); never, if the test never calls it
  };

  ActivateOutcome activateOutcome = ActivateOutcome::arrives;
  HideTiming hideTiming = HideTiming::atOnce;
  // Called when activate() put an app in front, as the system's activation notice would be.
  std::function<void(const AppLockTarget&)> onActivated;

  // ---- The desktop, driven by the test ----
  void launch(const AppLockTarget& target) {
    if (App* app = find(target)) {
      *app = App{target};
    } else {
      apps_.push_back(App{target});
    }
  }
  // The user brings it forward (Dock click): it is unhidden and in front.
  void bringToFront(const AppLockTarget& target) {
    App& app = get(target);
    app.hidden = false;
    frontmost = target;
  }
  void unhide(const AppLockTarget& target) { get(target).hidden = false; }
  // The user hides it (not Quellmar): no hide call is recorded.
  void minimize(const AppLockTarget& target) { carryOutHide(target); }
  void quit(const AppLockTarget& target) {
    get(target).running = false;
    if (frontmost == target) {
      frontmost.reset();
    }
  }
  void setRefusesHide(const AppLockTarget& target, bool refuses) {
    get(target).refusesHide = refuses;
  }
  bool isHidden(const AppLockTarget& target) const { return get(target).hidden; }
  // Running, not hidden, in front: what the owner sees.
  bool isVisibleInFront(const AppLockTarget& target) const {
    const App* app = find(target);
    return app && app->running && !app->hidden && frontmost == target;
  }
  const std::vector<App>& apps() const { return apps_; }

  void releaseActivation(bool arrives) {
    auto waiting = std::exchange(waiting_, {});
    for (auto& [target, resolve] : waiting) {
      resolve(arrives ? arrive(target) : false);
    }
  }
  std::size_t waitingActivationCount() const { return waiting_.size(); }

  // The window manager carries out the hides asked for so far (or refuses those of apps that
  // refuse) and they answer now, in the order they were asked.
  void answerHides() {
    auto waiting = std::exchange(waitingHides_, {});
    for (auto& [target, resolve] : waiting) {
      resolve(carryOutHide(target));
    }
  }
  // Only the hide asked for last answers now; the others keep waiting.
  void answerNewestHide() {
    if (waitingHides_.empty()) {
      return;
    }
    auto [target, resolve] = waitingHides_.back();
    waitingHides_.pop_back();
    resolve(carryOutHide(target));
  }
  // Only the hide asked for first answers now; the others keep waiting.
  void answerOldestHide() {
    if (waitingHides_.empty()) {
      return;
    }
    auto [target, resolve] = waitingHides_.front();
    waitingHides_.erase(waitingHides_.begin());
    resolve(carryOutHide(target));
  }
  std::size_t waitingHideCount() const { return waitingHides_.size(); }

  std::optional<AppLockTarget> frontmost;
  std::vector<AppLockTarget> hideCalls;
  std::vector<AppLockTarget> activateCalls;

  // ---- ProtectedApplicationControlling ----
  bool isRunning(const AppLockTarget& target) override {
    const App* app = find(target);
    return app && app->running;
  }
  Task<bool> hide(AppLockTarget target) override {
    hideCalls.push_back(target);
    return runHide(weak_from_this(), std::move(target));
  }
  bool isFrontmost(const AppLockTarget& target) override { return isVisibleInFront(target); }
  std::vector<AppLockTarget> runningTargets(
      const std::unordered_set<std::string>& bundleIdentifiers) override {
    std::vector<AppLockTarget> out;
    for (const auto& app : apps_) {
      if (app.running && bundleIdentifiers.count(app.target.bundleIdentifier)) {
        out.push_back(app.target);
      }
    }
    return out;
  }
  Task<bool> activate(AppLockTarget target) override {
    activateCalls.push_back(target);
    return runActivate(weak_from_this(), std::move(target));
  }

 private:
  static Task<bool> runActivate(std::weak_ptr<FakeApplications> weak, AppLockTarget target) {
    Completion<bool> activation([weak, target](Completion<bool>::Resolver r) {
      auto self = weak.lock();
      if (!self) {
        r(false);
        return;
      }
      switch (self->activateOutcome) {
        case ActivateOutcome::arrives:
          r(self->arrive(target));
          break;
        case ActivateOutcome::staysBehind:
          if (App* app = self->find(target); app && app->running) {
            app->hidden = false;
            r(true);
          } else {
            r(false);
          }
          break;
        case ActivateOutcome::fails:
          r(false);
          break;
        case ActivateOutcome::waitForTest:
          self->waiting_.emplace_back(target, r);
          break;
      }
    });
    const bool answer = co_await activation;
    const bool cancelled = co_await currentTaskIsCancelled();
    co_return answer && !cancelled;
  }

  static Task<bool> runHide(std::weak_ptr<FakeApplications> weak, AppLockTarget target) {
    Completion<bool> hiding([weak, target](Completion<bool>::Resolver r) {
      auto self = weak.lock();
      if (!self) {
        r(false);
      } else if (self->hideTiming == HideTiming::waitForTest) {
        self->waitingHides_.emplace_back(target, r);
      } else {
        r(self->carryOutHide(target));
      }
    });
    co_return co_await hiding;
  }

  bool carryOutHide(const AppLockTarget& target) {
    App* app = find(target);
    if (!app || !app->running || app->refusesHide) {
      return false;
    }
    app->hidden = true;
    if (frontmost == target) {
      frontmost.reset();
    }
    return true;
  }

  bool arrive(const AppLockTarget& target) {
    App* app = find(target);
    if (!app || !app->running) {
      return false;
    }
    app->hidden = false;
    frontmost = target;
    if (onActivated) {
      onActivated(target);
    }
    return true;
  }

  App* find(const AppLockTarget& target) {
    auto it = std::find_if(apps_.begin(), apps_.end(),
                           [&](const App& app) { return app.target == target; });
    return it == apps_.end() ? nullptr : &*it;
  }
  const App* find(const AppLockTarget& target) const {
    return const_cast<FakeApplications*>(this)->find(target);
  }
  App& get(const AppLockTarget& target) {
    if (App* app = find(target)) {
      return *app;
    }
    throw std::logic_error("unknown app " + target.bundleIdentifier);
  }
  const App& get(const AppLockTarget& target) const {
    return const_cast<FakeApplications*>(this)->get(target);
  }

  std::vector<App> apps_;
  std::vector<std::pair<AppLockTarget, Completion<bool>::Resolver>> waiting_;
  std::vector<std::pair<AppLockTarget, Completion<bool>::Resolver>> waitingHides_;
};

}  // namespace quellmar::testing
