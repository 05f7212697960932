// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/UnsupportedDesktopBackend.h"

#include "services/shield/ShieldWindowSystem.h"

namespace quellmar {
namespace {

// Every query finds nothing and every action finishes with false, so a caller never records an app
// as hidden or activated; runningTargets ignores the identifiers it is given.
class NoApplications final : public ProtectedApplicationControlling {
 public:
  bool isRunning(const AppLockTarget&) override { return false; }
  Task<bool> hide(AppLockTarget) override { co_return false; }
  bool isFrontmost(const AppLockTarget&) override { return false; }
  std::vector<AppLockTarget> runningTargets(const std::unordered_set<std::string>&) override {
    return {};
  }
  Task<bool> activate(AppLockTarget) override { co_return false; }
};

// No frontmost app and nothing running: the coordinator and the catalog see an empty desktop.
class NoWorkspace final : public RuntimeWorkspace {
 public:
  std::optional<FrontmostApplication> frontmostApplication() override { return std::nullopt; }
  std::vector<AppLockTarget> runningRegularTargets() override { return {}; }
};

// watch and stopAll keep nothing, so a monitor from this backend never calls a minimize action.
class NoWindowMonitor final : public RuntimeWindowMonitoring {
 public:
  void watch(const std::vector<AppLockTarget>&) override {}
  void stopAll() override {}
};

}  // namespace

// Both parts are created once and live as long as the backend; each applications() call shares the
// same controller.
UnsupportedDesktopBackend::UnsupportedDesktopBackend(DesktopSession session)
    : session_(std::move(session)),
      applications_(std::make_shared<NoApplications>()),
      workspace_(std::make_unique<NoWorkspace>()) {}

UnsupportedDesktopBackend::~UnsupportedDesktopBackend() = default;

// Always a notice, never none: this backend exists only for sessions that cannot be protected.
std::optional<std::string> UnsupportedDesktopBackend::protectionUnavailable() const {
  return unsupportedSessionNotice(session_);
}

std::shared_ptr<ProtectedApplicationControlling> UnsupportedDesktopBackend::applications() {
  return applications_;
}

RuntimeWorkspace& UnsupportedDesktopBackend::workspace() {
  return *workspace_;
}

// The minimize action is dropped because nothing will ever report a minimize; each call returns a
// new, inert monitor.
std::unique_ptr<RuntimeWindowMonitoring> UnsupportedDesktopBackend::makeWindowMonitor(
    MinimizeAction) {
  return std::make_unique<NoWindowMonitor>();
}

// No requests to make: a shield here could not be kept above anything.
std::shared_ptr<ShieldWindowSystem> UnsupportedDesktopBackend::shieldWindowSystem() {
  return nullptr;
}

std::vector<RunningRegularApplication> UnsupportedDesktopBackend::runningForCatalog() {
  return {};
}

}  // namespace quellmar
