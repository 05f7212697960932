// SPDX-License-Identifier: GPL-3.0-or-later
// How long the coordinator takes to judge an activation, and to label a 500-row App Lock page,
// with 500 protected apps and 1000 unlock grants.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "coordinator/AppLockCoordinator.h"
#include "tasks/VirtualTaskLoop.h"

namespace quellmar {
namespace {

class QuietApplications final : public ProtectedApplicationControlling {
 public:
  bool isRunning(const AppLockTarget&) override { return true; }
  Task<bool> hide(AppLockTarget) override { co_return true; }
  bool isFrontmost(const AppLockTarget&) override { return true; }
  std::vector<AppLockTarget> runningTargets(const std::unordered_set<std::string>&) override {
    return {};
  }
  Task<bool> activate(AppLockTarget) override { co_return true; }
};

class QuietShield final : public ShieldPresenting {
 public:
  void present(const std::string&, std::function<void()>, std::function<void()>) override {}
  void update(const std::string&, bool) override {}
  Task<bool> bringForward() override { co_return true; }
  void dismiss() override {}
};

// Every prompt answers yes at once, so a benchmark can unlock apps to fill the ledger.
class YesAuthenticator final : public SystemAuthenticating {
 public:
  bool answer = true;
  Task<AuthenticationOutcome> authenticate(std::string) override { return respond(answer); }
  void cancelAuthentication() override {}

 private:
  static Task<AuthenticationOutcome> respond(bool answer) {
    co_return answer ? AuthenticationOutcome::authenticated : AuthenticationOutcome::declined;
  }
};

std::string bundle(int i) {
  return "org.example.App" + std::to_string(i);
}

struct Fixture {
  Fixture() {
    ProtectionConfiguration configuration;
    configuration.isEnabled = true;
    for (int i = 0; i < 500; ++i) {
      configuration.apps.push_back(
          ProtectedApp{bundle(i), "App " + std::to_string(i), AppRelockRule::never, {}});
    }
    coordinator = AppLockCoordinator::create(configuration, authenticator, applications,
                                             std::make_shared<QuietShield>(), nullptr, loop,
                                             [this] { return loop.now(); });
    // 1000 grants: two running instances of each of the first 500 apps... all but the last app.
    for (int i = 0; i < 1000 && i / 2 < 499; ++i) {
      coordinator->handleActivation(AppLockTarget{bundle(i / 2), 1000 + i}, false);
      loop.runUntilIdle();
    }
    authenticator->answer = false;  // from now on locked apps stay locked
  }
  VirtualTaskLoop loop;
  std::shared_ptr<YesAuthenticator> authenticator = std::make_shared<YesAuthenticator>();
  std::shared_ptr<QuietApplications> applications = std::make_shared<QuietApplications>();
  std::shared_ptr<AppLockCoordinator> coordinator;
};

void BM_handleActivation_passes(benchmark::State& state) {
  Fixture f;
  const AppLockTarget a{bundle(10), 1020};
  const AppLockTarget b{bundle(20), 1040};
  for (auto _ : state) {
    f.coordinator->handleActivation(a, false);
    f.coordinator->handleActivation(b, false);
  }
  if (f.coordinator->pendingTarget()) {
    state.SkipWithError("an unlocked app was locked");
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_handleActivation_passes);

void BM_handleActivation_locks(benchmark::State& state) {
  Fixture f;
  // Two running instances of the one app without grants: each activation locks.
  const AppLockTarget a{bundle(499), 9001};
  const AppLockTarget b{bundle(499), 9002};
  for (auto _ : state) {
    f.coordinator->handleActivation(a, false);
    f.coordinator->handleActivation(b, false);
    f.loop.runUntilIdle();  // the refused prompts end their tasks
  }
  if (f.coordinator->pendingTarget() != b) {
    state.SkipWithError("a locked app passed");
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_handleActivation_locks);

void BM_accessState_page(benchmark::State& state) {
  Fixture f;
  std::vector<std::string> rows;
  for (int i = 0; i < 500; ++i) {
    rows.push_back(bundle(i));
  }
  for (auto _ : state) {
    for (const auto& row : rows) {
      benchmark::DoNotOptimize(f.coordinator->accessState(row));
    }
  }
  state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_accessState_page);

}  // namespace
}  // namespace quellmar
