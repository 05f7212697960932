// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "coordinator/AppLockCoordinator.h"
#include "support/FakeApplications.h"
#include "support/FakeAuthenticator.h"
#include "support/FakeShield.h"
#include "support/FakeStore.h"
#include "tasks/VirtualTaskLoop.h"

namespace quellmar::testing {

inline ProtectedApp protectedApp(std::string bundleIdentifier, std::string displayName,
                                 AppRelockRule rule = AppRelockRule::whenYouLeave) {
  ProtectedApp app;
  app.bundleIdentifier = std::move(bundleIdentifier);
  app.displayName = std::move(displayName);
  app.rule = rule;
  return app;
}

inline ProtectionConfiguration configurationWith(
    bool isEnabled, std::vector<ProtectedApp> apps,
    AppRelockRule defaultRule = AppRelockRule::whenYouLeave) {
  ProtectionConfiguration configuration;
  configuration.isEnabled = isEnabled;
  configuration.defaultRule = defaultRule;
  configuration.apps = std::move(apps);
  return configuration;
}

// A coordinator on a virtual clock with the four recording fakes. The coordinator's uptime is
// the loop's clock, as in the running program. Activations caused by activate() reach the
// coordinator through the loop, the way the runtime's notification would.
class CoordinatorHarness {
 public:
  explicit CoordinatorHarness(ProtectionConfiguration configuration, bool withStore = true)
      : store(withStore ? std::make_shared<FakeStore>() : nullptr) {
    coordinator =
        AppLockCoordinator::create(std::move(configuration), authenticator, applications, shield,
                                   store, loop, [this] { return clock ? clock() : loop.now(); });
    std::weak_ptr<AppLockCoordinator> weak = coordinator;
    applications->onActivated = [this, weak](const AppLockTarget& target) {
      loop.post([weak, target] {
        if (auto c = weak.lock()) {
          c->handleActivation(target, false);
        }
      });
    };
    connection = coordinator->changed.connect(
        [this](CoordinatorProperty property) { notifications.push_back(property); });
  }

  AppLockCoordinator& operator*() const { return *coordinator; }
  AppLockCoordinator* operator->() const { return coordinator.get(); }

  void settle() { loop.runUntilIdle(); }

  AppLockTarget launch(std::string bundleIdentifier, std::int32_t pid) {
    AppLockTarget target{std::move(bundleIdentifier), pid};
    applications->launch(target);
    return target;
  }
  // The owner clicks the app in the Dock: it comes to the front and the runtime reports it.
  void bringToFront(const AppLockTarget& target) {
    applications->bringToFront(target);
    coordinator->handleActivation(target, false);
    settle();
  }
  // Quellmar's own window comes to the front.
  void bringQuellmarToFront() {
    applications->frontmost.reset();
    coordinator->handleActivation(std::nullopt, true);
    settle();
  }
  // Bring a locked app forward and authenticate successfully.
  void unlock(const AppLockTarget& target) {
    bringToFront(target);
    authenticator->answer(true);
    settle();
  }
  void run(Task<void> task) {
    spawn(loop, std::move(task));
    settle();
  }
  // Starts a task whose answer arrives in `result` once it has run.
  TaskHandle start(Task<void> task) {
    auto handle = spawn(loop, std::move(task));
    settle();
    return handle;
  }
  TaskHandle start(Task<bool> task, std::optional<bool>& result) {
    auto handle = spawn(loop, capture(std::move(task), &result));
    settle();
    return handle;
  }

  VirtualTaskLoop loop{1000.0};
  // Overrides the coordinator's clock (for clocks that jump or fail); the loop's otherwise.
  std::function<double()> clock;
  std::shared_ptr<FakeAuthenticator> authenticator = std::make_shared<FakeAuthenticator>();
  std::shared_ptr<FakeApplications> applications = std::make_shared<FakeApplications>();
  std::shared_ptr<FakeShield> shield = std::make_shared<FakeShield>();
  std::shared_ptr<FakeStore> store;
  std::shared_ptr<AppLockCoordinator> coordinator;
  std::vector<CoordinatorProperty> notifications;
  Connection connection;

 private:
  static Task<void> capture(Task<bool> task, std::optional<bool>* result) {
    *result = co_await std::move(task);
  }
};

}  // namespace quellmar::testing
