// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11/RunningApplicationController.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <unordered_map>

#include "process/ProcessExitWatcher.h"
#include "services/EssentialApplications.h"
#include "tasks/Completion.h"
#include "x11/ApplicationIdentityResolver.h"
#include "x11/WindowQueries.h"

namespace quellmar {

namespace {

// Activation polls this often and this many times (about one second in all).
constexpr double kActivationPollInterval = 0.05;
constexpr int kActivationChecks = 20;
// A request the window manager let pass without acting on it (mutter drops one that reaches it
// while the Shell's authentication dialog is still closing) is sent again after this many
// checks.
constexpr int kActivationRetryChecks = 5;

// How long `hide` waits for the window manager to iconify what it was asked to.
constexpr double kHideWait = 0.5;

}  // namespace

// What the operations share; the activation task holds it weakly across its suspensions.
struct RunningApplicationController::Core : std::enable_shared_from_this<Core> {
  ~Core() {
    // A hide still waiting answers now rather than never.
    for (auto& waiter : hideWaiters) {
      waiter.loop->cancelTimer(waiter.timer);
      waiter.resolve(false);
    }
  }

  Core(XcbConnection& connection, ClientWindowWatcher& windows,
       std::optional<std::string> ownBundleIdentifier)
      : connection(connection),
        windows(windows),
        resolver(connection),
        ownBundleIdentifier(std::move(ownBundleIdentifier)) {}

  // Every application read here is watched for its end from now on, even one whose windows go
  // before their appearance reaches the event loop. A process whose client windows Quellmar
  // unmapped itself still runs, with those windows out of view, though the window manager has
  // let go of them.
  std::vector<RunningApplication> read(std::optional<std::int32_t> onlyPid = std::nullopt) {
    auto applications = readRunningApplications(connection, resolver, onlyPid);
    addUnmappedWindows(applications, onlyPid);
    for (const auto& application : applications) {
      exits.watch(application.process);
    }
    return applications;
  }

  // An app in an essential role (a polkit agent, a terminal…) is never a target, even when a
  // settings file written before it was refused still lists it.
  bool isSupported(const std::string& identifier) const {
    return isSupportedBundleIdentifier(identifier,
                                       ownBundleIdentifier
                                           ? std::optional<std::string_view>(*ownBundleIdentifier)
                                           : std::nullopt) &&
           !installedEssentialRole(identifier);
  }

  // The running application `target` stands for, or none: any route may have named it.
  std::optional<RunningApplication> lookup(const AppLockTarget& target) {
    if (!isSupported(target.bundleIdentifier) || target.processIdentifier <= 0) {
      return std::nullopt;
    }
    auto found = read(target.processIdentifier);
    if (found.empty() ||
        std::find(found.front().identifiers.begin(), found.front().identifiers.end(),
                  target.bundleIdentifier) == found.front().identifiers.end()) {
      return std::nullopt;
    }
    return std::move(found.front());
  }

  // The first of `identifiers` that is in `wanted` and supported.
  std::optional<std::string> firstOf(const std::vector<std::string>& identifiers,
                                     const std::unordered_set<std::string>& wanted) const {
    for (const auto& identifier : identifiers) {
      if (wanted.contains(identifier) && isSupported(identifier)) {
        return identifier;
      }
    }
    return std::nullopt;
  }

  // Protected if any route says so; otherwise what the application calls itself.
  std::optional<AppLockTarget> targetFor(const std::vector<std::string>& identifiers,
                                         std::int32_t pid) const {
    if (auto chosen = firstOf(identifiers, protectedIdentifiers)) {
      return AppLockTarget{*chosen, pid};
    }
    if (identifiers.empty() || !isSupported(identifiers.front())) {
      return std::nullopt;
    }
    return AppLockTarget{identifiers.front(), pid};
  }

  // The process owning the active window, if it is `application`'s.
  bool ownsActiveWindow(const RunningApplication& application) {
    auto active = readActiveWindow(connection);
    if (!active) {
      return false;
    }
    auto pids = readWindowProcessIds(connection, {*active});
    return pids.front() == application.process.pid &&
           currentProcessKey(application.process.pid) == application.process;
  }

  // Running, not hidden, and the active window is one of its.
  bool isVisibleFrontmost(const AppLockTarget& target) {
    auto application = lookup(target);
    return application && !application->isHidden() && ownsActiveWindow(*application);
  }

  // Restores minimized windows and asks the window manager to activate the application's
  // topmost window, as a pager would. False when no window of it is managed yet (one being
  // mapped back): nothing could be asked.
  bool requestActivation(const RunningApplication& application) {
    restoreUnmapped(application.process);
    if (application.windows.empty()) {
      connection.flush();
      return false;
    }
    auto stacking = readClientStacking(connection);
    std::vector<std::pair<xcb_window_t, WindowState>> ordered;
    for (xcb_window_t window : stacking) {
      auto it = std::find(application.windows.begin(), application.windows.end(), window);
      if (it != application.windows.end()) {
        ordered.emplace_back(window, application.windowStates[it - application.windows.begin()]);
      }
    }
    if (ordered.empty()) {
      for (std::size_t i = 0; i < application.windows.size(); ++i) {
        ordered.emplace_back(application.windows[i], application.windowStates[i]);
      }
    }
    // Prefer the topmost window the user would see in the taskbar.
    auto chosen = std::find_if(ordered.rbegin(), ordered.rend(),
                               [](const auto& item) { return !item.second.skipsTaskbar; });
    const xcb_window_t front = chosen != ordered.rend() ? chosen->first : ordered.back().first;
    for (const auto& [window, state] : ordered) {
      if (window != front && state.wmState == WmState::iconic) {
        windows.noteOwnRestore(window);
        requestActivate(connection, window);
      }
    }
    const auto frontState = std::find_if(ordered.begin(), ordered.end(),
                                         [&](const auto& item) { return item.first == front; });
    if (frontState->second.wmState == WmState::iconic) {
      windows.noteOwnRestore(front);
    }
    requestActivate(connection, front);
    connection.flush();
    return true;
  }

  // ---- Hiding ----
  struct HideWaiter {
    std::uint64_t id = 0;
    AppLockTarget target;
    Completion<bool>::Resolver resolve{nullptr};
    TaskLoop* loop = nullptr;
    TaskLoop::TimerId timer = 0;
    std::unordered_set<xcb_window_t> requested = {};
    bool unmappedDirectly = false;
  };

  // Sends what `waiter` still needs; true once every window is out of view (answered then).
  bool advanceHide(HideWaiter& waiter, const RunningApplication& application, bool atDeadline) {
    bool allOut = true;
    bool sent = false;
    for (std::size_t i = 0; i < application.windows.size(); ++i) {
      const xcb_window_t window = application.windows[i];
      const WindowState& state = application.windowStates[i];
      if (state.isIconified() || isUnmappedByUs(application.process, window)) {
        continue;
      }
      if (state.isUnminimizable || atDeadline) {
        // The window manager will not (or did not) minimize it: out of view it goes all the same.
        unmapDirectly(application.process, window, true);
        waiter.unmappedDirectly = true;
        sent = true;
        continue;
      }
      allOut = false;
      if (waiter.requested.insert(window).second) {
        if (state.isShaded) {
          requestUnshade(connection, window);
        }
        windows.noteOwnIconify(window);
        requestIconify(connection, window);
        sent = true;
      }
    }
    if (sent) {
      connection.flush();
    }
    if (allOut) {
      waiter.resolve(!waiter.unmappedDirectly);
    }
    return allOut;
  }

  void startHide(TaskLoop& loop, const AppLockTarget& target, Completion<bool>::Resolver resolve) {
    auto application = lookup(target);
    if (!application) {
      resolve(false);
      return;
    }
    coverOverrideRedirect(application->process);
    HideWaiter waiter{.id = nextHideId++, .target = target, .resolve = std::move(resolve)};
    waiter.loop = &loop;
    if (advanceHide(waiter, *application, false)) {
      return;
    }
    std::weak_ptr<Core> weak = weak_from_this();
    const std::uint64_t id = waiter.id;
    waiter.timer = loop.startTimer(kHideWait, [weak, id] {
      if (auto core = weak.lock()) {
        core->finishHide(id, true);
      }
    });
    hideWaiters.push_back(std::move(waiter));
  }

  // Looks at one waiting hide again; at the deadline, what is still in view is unmapped.
  void finishHide(std::uint64_t id, bool atDeadline) {
    auto it = std::find_if(hideWaiters.begin(), hideWaiters.end(),
                           [id](const HideWaiter& waiter) { return waiter.id == id; });
    if (it == hideWaiters.end()) {
      return;
    }
    auto application = lookup(it->target);
    // Looking up runs round trips; find the waiter again.
    it = std::find_if(hideWaiters.begin(), hideWaiters.end(),
                      [id](const HideWaiter& waiter) { return waiter.id == id; });
    if (it == hideWaiters.end()) {
      return;
    }
    bool done = false;
    if (!application) {
      it->resolve(false);
      done = true;
    } else {
      done = advanceHide(*it, *application, atDeadline);
    }
    if (done) {
      if (!atDeadline) {
        it->loop->cancelTimer(it->timer);
      }
      hideWaiters.erase(it);
    }
  }

  // After X events that may have moved a waiting hide on: looked at once the batch is handled.
  void scheduleHideCheck() {
    if (hideWaiters.empty() || hideCheckPosted) {
      return;
    }
    hideCheckPosted = true;
    std::weak_ptr<Core> weak = weak_from_this();
    hideWaiters.front().loop->post([weak] {
      auto core = weak.lock();
      if (!core) {
        return;
      }
      core->hideCheckPosted = false;
      std::vector<std::uint64_t> ids;
      for (const auto& waiter : core->hideWaiters) {
        ids.push_back(waiter.id);
      }
      for (std::uint64_t id : ids) {
        core->finishHide(id, false);
      }
    });
  }

  // ---- Windows unmapped behind the window manager's back ----
  // Each is remembered for its process until it is mapped again: by Quellmar once the process is
  // no longer locked (an unlock, protection off, the app unprotected, Quellmar quitting, an
  // activation), or by anyone else. Until then a client window among them keeps the process
  // running, so no path of the lock flow loses it.
  struct Unmapped {
    bool isClient = false;     // a managed client window, not a popup
    bool mappingBack = false;  // Quellmar asked for it to be mapped again
  };

  void unmapDirectly(const ProcessKey& process, xcb_window_t window, bool isClient) {
    xcb_unmap_window(connection.raw(), window);
    auto& record = unmapped[process][window];
    record.isClient = record.isClient || isClient;
    record.mappingBack = false;
  }

  bool isUnmappedByUs(const ProcessKey& process, xcb_window_t window) const {
    auto found = unmapped.find(process);
    if (found == unmapped.end()) {
      return false;
    }
    auto record = found->second.find(window);
    return record != found->second.end() && !record->second.mappingBack;
  }

  // Maps again what was unmapped for `process`. The windows stay remembered until they show.
  void restoreUnmapped(const ProcessKey& process) {
    auto found = unmapped.find(process);
    if (found == unmapped.end()) {
      return;
    }
    for (auto& [window, record] : found->second) {
      xcb_map_window(connection.raw(), window);
      record.mappingBack = true;
    }
  }

  // Drops what is mapped again, or gone, and adds the client windows still out of view to the
  // applications read (a process with nothing else left is an application of its own).
  void addUnmappedWindows(std::vector<RunningApplication>& applications,
                          std::optional<std::int32_t> onlyPid) {
    for (auto entry = unmapped.begin(); entry != unmapped.end();) {
      const ProcessKey process = entry->first;
      if (!isProcessAlive(process)) {
        entry = unmapped.erase(entry);
        continue;
      }
      if (onlyPid && process.pid != *onlyPid) {
        ++entry;
        continue;
      }
      std::vector<xcb_window_t> remembered;
      for (const auto& [window, record] : entry->second) {
        remembered.push_back(window);
      }
      const auto states = readWindowStates(connection, remembered);
      std::vector<xcb_get_window_attributes_cookie_t> cookies;
      for (xcb_window_t window : remembered) {
        cookies.push_back(xcb_get_window_attributes(connection.raw(), window));
      }
      std::vector<xcb_window_t> outOfView;
      for (std::size_t i = 0; i < remembered.size(); ++i) {
        XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection.raw(), cookies[i], nullptr));
        const Unmapped record = entry->second[remembered[i]];
        const bool managedAgain =
            record.mappingBack && states[i].wmState && states[i].wmState != WmState::withdrawn;
        if (!attributes || !states[i].exists || attributes->map_state == XCB_MAP_STATE_VIEWABLE ||
            managedAgain) {
          entry->second.erase(remembered[i]);
        } else if (record.isClient) {
          outOfView.push_back(remembered[i]);
        }
      }
      if (entry->second.empty()) {
        entry = unmapped.erase(entry);
        continue;
      }
      ++entry;
      if (outOfView.empty()) {
        continue;
      }
      auto application = std::find_if(applications.begin(), applications.end(),
                                      [&](const auto& item) { return item.process == process; });
      if (application == applications.end()) {
        RunningApplication alone;
        alone.process = process;
        alone.identifiers = resolver.identify(process, outOfView);
        if (!alone.identifiers.empty()) {
          alone.identifier = alone.identifiers.front();
        }
        applications.push_back(std::move(alone));
        application = std::prev(applications.end());
      }
      for (xcb_window_t window : outOfView) {
        if (std::find(application->windows.begin(), application->windows.end(), window) ==
            application->windows.end()) {
          application->unmappedWindows.push_back(window);
        }
      }
    }
  }

  // Maps back the windows of every process that is no longer locked.
  void restoreUnlocked() {
    std::vector<ProcessKey> unlocked;
    for (const auto& [process, windowsOfIt] : unmapped) {
      std::vector<xcb_window_t> remembered;
      for (const auto& [window, record] : windowsOfIt) {
        remembered.push_back(window);
      }
      if (!isLockedProcess(process, remembered)) {
        unlocked.push_back(process);
      }
    }
    for (const auto& process : unlocked) {
      restoreUnmapped(process);
    }
    connection.flush();
  }

  // ---- Locked processes ----
  // A locked app named by any identification route, before what protection would choose.
  std::optional<AppLockTarget> targetOf(const ProcessKey& process,
                                        const std::vector<xcb_window_t>& windowsOfIt) {
    const auto identifiers = resolver.identify(process, windowsOfIt);
    for (const auto& identifier : identifiers) {
      AppLockTarget target{identifier, process.pid};
      if (locked && isSupported(identifier) && locked->isLocked(target)) {
        return target;
      }
    }
    return targetFor(identifiers, process.pid);
  }

  bool isLockedProcess(const ProcessKey& process, const std::vector<xcb_window_t>& windowsOfIt) {
    if (!locked || locked->bundleIdentifiers.empty()) {
      return false;
    }
    auto target = targetOf(process, windowsOfIt);
    return target && locked->isLocked(*target);
  }

  // Unmaps the mapped override-redirect windows of `process`.
  void coverOverrideRedirect(const ProcessKey& process) {
    const auto candidates = readMappedOverrideRedirectWindows(connection);
    const auto pids = readWindowProcessIds(connection, candidates);
    bool sent = false;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      if (pids[i] == process.pid) {
        unmapDirectly(process, candidates[i], false);
        sent = true;
      }
    }
    if (sent) {
      connection.flush();
    }
  }

  // An override-redirect window just mapped: it goes again at once if a locked process owns it.
  void onOverrideRedirectMapped(xcb_window_t window) {
    if (!locked || locked->bundleIdentifiers.empty()) {
      return;
    }
    auto pid = readWindowProcessIds(connection, {window}).front();
    if (!pid) {
      return;
    }
    auto key = currentProcessKey(*pid);
    if (key && isLockedProcess(*key, {window}) && isMappedOverrideRedirect(connection, window)) {
      unmapDirectly(*key, window, false);
      connection.flush();
    }
  }

  void handleEvent(const xcb_generic_event_t* event) {
    switch (event->response_type & 0x7f) {
      case XCB_MAP_NOTIFY: {
        auto* notify = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        if (notify->event == connection.root() && notify->override_redirect) {
          onOverrideRedirectMapped(notify->window);
        }
        break;
      }
      case XCB_PROPERTY_NOTIFY:
      case XCB_UNMAP_NOTIFY:
      case XCB_DESTROY_NOTIFY:
        scheduleHideCheck();
        break;
      default:
        break;
    }
  }

  XcbConnection& connection;
  ClientWindowWatcher& windows;
  ApplicationIdentityResolver resolver;
  std::vector<HideWaiter> hideWaiters;
  std::uint64_t nextHideId = 1;
  bool hideCheckPosted = false;
  std::unordered_map<ProcessKey, std::map<xcb_window_t, Unmapped>, ProcessKeyHash> unmapped;
  std::optional<LockedApplications> locked;
  std::optional<std::string> ownBundleIdentifier;
  std::unordered_set<std::string> protectedIdentifiers;
  ProcessExitWatcher exits;
};

RunningApplicationController::RunningApplicationController(
    XcbConnection& connection, ClientWindowWatcher& windows,
    std::optional<std::string> ownBundleIdentifier)
    : core_(std::make_shared<Core>(connection, windows, std::move(ownBundleIdentifier))) {
  connections_.push_back(windows.clientsChanged.connect(
      [this](const std::vector<xcb_window_t>& added, const std::vector<xcb_window_t>&) {
        onClientsChanged(added);
      }));
  connections_.push_back(windows.activeWindowChanged.connect(
      [this](std::optional<xcb_window_t> window) { onActiveWindowChanged(window); }));
  connections_.push_back(windows.minimizeChanged.connect(
      [this](const ClientWindowWatcher::MinimizeChange& change) { onMinimizeChanged(change); }));
  // Judged as a restore to the front: it was reported as a plain unhide a moment ago, and may
  // have been hidden again since without its shield, while the owner had asked for it.
  connections_.push_back(windows.restoreBroughtForward.connect(
      [this](const ClientWindowWatcher::MinimizeChange& change) { onMinimizeChanged(change); }));
  connections_.push_back(
      core_->exits.exited.connect([this](const ProcessKey& process) { onProcessExited(process); }));
  std::weak_ptr<Core> weakCore = core_;
  connections_.push_back(connection.eventReceived.connect([weakCore](const xcb_generic_event_t* e) {
    if (auto core = weakCore.lock()) {
      core->handleEvent(e);
    }
  }));
  // What runs already was not launched now.
  for (const auto& application : runningApplications()) {
    announced_.insert(application.process);
  }
  lastActive_ = describeActive(windows.activeWindow());
}

RunningApplicationController::~RunningApplicationController() = default;

void RunningApplicationController::restoreAllUnmapped() {
  for (const auto& [process, windowsOfIt] : core_->unmapped) {
    for (const auto& [window, record] : windowsOfIt) {
      xcb_map_window(core_->connection.raw(), window);
    }
  }
  core_->unmapped.clear();
  core_->connection.flush();
}

bool RunningApplicationController::isRunning(const AppLockTarget& target) {
  return core_->lookup(target).has_value();
}

Task<bool> RunningApplicationController::hide(AppLockTarget target) {
  return hideSteps(core_, std::move(target));
}

Task<bool> RunningApplicationController::hideSteps(std::weak_ptr<Core> weakCore,
                                                   AppLockTarget target) {
  TaskLoop& loop = co_await currentTaskLoop();
  Completion<bool> hidden([weakCore, target, &loop](Completion<bool>::Resolver resolve) {
    if (auto core = weakCore.lock()) {
      core->startHide(loop, target, std::move(resolve));
    } else {
      resolve(false);
    }
  });
  co_return co_await hidden;
}

void RunningApplicationController::setLockedApplications(LockedApplications locked) {
  const std::optional<LockedApplications> before = core_->locked;
  core_->locked = std::move(locked);
  // Unlocked, unprotected, or protection off: what Quellmar unmapped comes back now.
  core_->restoreUnlocked();
  // A process locked just now loses its popups and menus at once.
  for (const auto& application : runningApplications()) {
    auto target = lockTarget(application);
    if (target && core_->locked->isLocked(*target) && !(before && before->isLocked(*target))) {
      core_->coverOverrideRedirect(application.process);
    }
  }
}

bool RunningApplicationController::isFrontmost(const AppLockTarget& target) {
  return core_->isVisibleFrontmost(target);
}

std::vector<AppLockTarget> RunningApplicationController::runningTargets(
    const std::unordered_set<std::string>& bundleIdentifiers) {
  std::vector<AppLockTarget> targets;
  if (bundleIdentifiers.empty()) {
    return targets;
  }
  for (const auto& application : runningApplications()) {
    if (auto identifier = core_->firstOf(application.identifiers, bundleIdentifiers)) {
      targets.push_back(AppLockTarget{std::move(*identifier), application.process.pid});
    }
  }
  return targets;
}

Task<bool> RunningApplicationController::activate(AppLockTarget target) {
  return activateSteps(core_, std::move(target));
}

Task<bool> RunningApplicationController::activateSteps(std::weak_ptr<Core> weakCore,
                                                       AppLockTarget target) {
  if (co_await currentTaskIsCancelled()) {
    co_return false;
  }
  bool requested = false;
  {
    auto core = weakCore.lock();
    if (!core) {
      co_return false;
    }
    auto application = core->lookup(target);
    if (!application) {
      co_return false;
    }
    requested = core->requestActivation(*application);
  }
  for (int check = 0; check < kActivationChecks; ++check) {
    if (co_await currentTaskIsCancelled()) {
      co_return false;
    }
    auto core = weakCore.lock();
    if (!core) {
      co_return false;
    }
    auto application = core->lookup(target);
    if (!application) {
      co_return false;
    }
    if (core->isVisibleFrontmost(target)) {
      co_return true;
    }
    // Its windows were being mapped back: once the window manager has them, ask again. A
    // request still not carried out after a while is sent again.
    if (!requested || (check > 0 && check % kActivationRetryChecks == 0)) {
      requested = core->requestActivation(*application);
    }
    core.reset();
    if (!co_await sleepFor(kActivationPollInterval)) {
      co_return false;
    }
  }
  co_return false;
}

std::vector<RunningApplication> RunningApplicationController::runningApplications() {
  return core_->read();
}

std::optional<RunningApplication> RunningApplicationController::runningApplication(
    const AppLockTarget& target) {
  return core_->lookup(target);
}

std::optional<ActiveApplication> RunningApplicationController::frontmostApplication() {
  // The window manager gives a window the keyboard focus before it names it in
  // _NET_ACTIVE_WINDOW, and announces a new client in between: an app launched in front is
  // already focused, but not yet active, when its launch is seen. A client that holds the focus
  // is what the window manager is bringing to the front, so it counts as frontmost; otherwise a
  // sweep at launch would take it for an app in the background and hide it without its shield.
  if (auto focused = readFocusedClient(core_->connection, core_->windows.clients())) {
    if (auto application = describeActive(focused)) {
      return application;
    }
  }
  return describeActive(readActiveWindow(core_->connection));
}

std::optional<AppLockTarget> RunningApplicationController::lockTarget(
    const RunningApplication& application) const {
  return core_->targetFor(application.identifiers, application.process.pid);
}

std::optional<std::int32_t> RunningApplicationController::processOfWindow(xcb_window_t window) {
  return readWindowProcessIds(core_->connection, {window}).front();
}

std::optional<AppLockTarget> RunningApplicationController::lockTargetOfProcess(
    std::int32_t processIdentifier) {
  auto applications = core_->read(processIdentifier);
  if (applications.empty()) {
    return std::nullopt;
  }
  return lockTarget(applications.front());
}

void RunningApplicationController::setProtectedIdentifiers(
    std::unordered_set<std::string> identifiers) {
  core_->protectedIdentifiers = std::move(identifiers);
}

std::optional<ActiveApplication> RunningApplicationController::describeActive(
    std::optional<xcb_window_t> window) {
  if (!window) {
    return std::nullopt;
  }
  auto pid = readWindowProcessIds(core_->connection, {*window}).front();
  if (!pid) {
    return std::nullopt;
  }
  ActiveApplication active;
  active.processIdentifier = *pid;
  auto applications = core_->read(*pid);
  if (!applications.empty()) {
    active.target = lockTarget(applications.front());
    active.isRegular = applications.front().isRegular();
  }
  return active;
}

void RunningApplicationController::onClientsChanged(const std::vector<xcb_window_t>& added) {
  std::map<std::int32_t, std::vector<xcb_window_t>> byProcess;
  for (xcb_window_t window : added) {
    if (auto pid = core_->windows.processOf(window)) {
      byProcess[*pid].push_back(window);
    }
  }
  for (const auto& [pid, newWindows] : byProcess) {
    auto applications = core_->read(pid);
    if (applications.empty()) {
      continue;  // it has already ended
    }
    const auto& application = applications.front();
    if (!core_->exits.isWatching(application.process)) {
      continue;
    }
    if (announced_.insert(application.process).second) {
      applicationLaunched.emit(application);
      continue;
    }
    // A further window of a locked app, new or mapped again after a withdrawal: out of view at
    // once, and judged as an unhide (the shield if it is in front).
    // Any identification route that names a locked app counts, as for every other lock check.
    auto target = core_->targetOf(application.process, application.windows);
    if (!target || !core_->locked || !core_->locked->isLocked(*target)) {
      continue;
    }
    for (xcb_window_t window : newWindows) {
      auto it = std::find(application.windows.begin(), application.windows.end(), window);
      if (it == application.windows.end()) {
        continue;
      }
      if (application.windowStates[it - application.windows.begin()].isUnminimizable) {
        core_->unmapDirectly(application.process, window, true);
      } else {
        core_->windows.noteOwnIconify(window);
        requestIconify(core_->connection, window);
      }
    }
    core_->connection.flush();
    applicationUnhidden.emit(*target);
  }
}

void RunningApplicationController::onActiveWindowChanged(std::optional<xcb_window_t> window) {
  auto active = describeActive(window);
  const bool sameProcess = active && lastActive_ &&
                           active->processIdentifier == lastActive_->processIdentifier &&
                           active->target == lastActive_->target;
  if (sameProcess || (!active && !lastActive_)) {
    lastActive_ = active;
    return;
  }
  lastActive_ = active;
  activeApplicationChanged.emit(active);
}

void RunningApplicationController::onMinimizeChanged(
    const ClientWindowWatcher::MinimizeChange& change) {
  if (change.isMinimized || change.isOwnRequest || !change.processIdentifier) {
    return;
  }
  auto applications = core_->read(*change.processIdentifier);
  if (applications.empty()) {
    return;
  }
  const auto& application = applications.front();
  auto target = lockTarget(application);
  if (!target) {
    return;
  }
  if (change.followsActivationRequest && application.isRegular()) {
    applicationRestoredToFront.emit(*target);
  } else {
    applicationUnhidden.emit(*target);
  }
}

void RunningApplicationController::onProcessExited(const ProcessKey& process) {
  announced_.erase(process);
  core_->unmapped.erase(process);
  TerminatedApplication terminated;
  terminated.processIdentifier = process.pid;
  if (auto identifiers = core_->resolver.known(process)) {
    terminated.target = core_->targetFor(*identifiers, process.pid);
  }
  core_->resolver.forget(process);
  if (lastActive_ && lastActive_->processIdentifier == process.pid) {
    lastActive_.reset();
  }
  applicationTerminated.emit(terminated);
}

}  // namespace quellmar
