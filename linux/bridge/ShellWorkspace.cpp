// SPDX-License-Identifier: GPL-3.0-or-later
#include "bridge/ShellWorkspace.h"

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "bridge/ShellBridge.h"
#include "model/SupportedApplication.h"

namespace quellmar {

ShellWorkspace::ShellWorkspace(ShellBridge& bridge, TaskLoop& loop,
                               std::int32_t ownProcessIdentifier, Identify identify, Role role)
    : bridge_(bridge),
      loop_(loop),
      ownProcessIdentifier_(ownProcessIdentifier),
      role_(role),
      identify_(std::move(identify)) {
  connections_.push_back(
      bridge_.reported.connect([this](const BridgeReport& report) { onReport(report); }));
  connections_.push_back(bridge_.scriptStarted.connect([this] { onScriptStarted(); }));
  connections_.push_back(exits_.exited.connect([this](const ProcessKey& key) {
    auto found = watchedProcesses_.find(key);
    if (found == watchedProcesses_.end()) {
      return;
    }
    const std::int32_t pid = found->second;
    watchedProcesses_.erase(found);
    const auto target = processTargets_[pid];
    processTargets_.erase(pid);
    std::erase_if(windows_, [pid](const Entry& e) { return e.window.processIdentifier == pid; });
    didTerminate.emit(target);
  }));
}

ShellWorkspace::~ShellWorkspace() = default;

std::optional<AppLockTarget> ShellWorkspace::targetOf(const BridgeWindow& window) {
  if (window.processIdentifier <= 0) {
    return std::nullopt;
  }
  // Decided once per process, like the X11 identity, and shared by all its windows.
  if (auto known = processTargets_.find(window.processIdentifier);
      known != processTargets_.end() && known->second) {
    return known->second;
  }
  std::optional<AppLockTarget> target;
  if (auto id = identify_(window);
      id && isSupportedBundleIdentifier(*id, std::string(kOwnBundleIdentifier))) {
    target = AppLockTarget{*id, window.processIdentifier};
  }
  processTargets_[window.processIdentifier] = target;
  return target;
}

ShellWorkspace::Entry& ShellWorkspace::remember(const BridgeWindow& window) {
  const bool newProcess = !processTargets_.contains(window.processIdentifier);
  auto target = targetOf(window);
  if (newProcess && window.processIdentifier > 0) {
    if (auto key = currentProcessKey(window.processIdentifier); key && exits_.watch(*key)) {
      watchedProcesses_[*key] = window.processIdentifier;
    }
  }
  if (window.isActive) {
    activeId_ = window.id;
  }
  // The script knows this window by its own name; if that differs from the identity, the list
  // it enforces must carry that name too (or, for an X11 window, the window itself), from the
  // moment the window is identified.
  const auto named = [this, &target, &window] {
    if (target && locked_ &&
        (window.desktopFile != target->bundleIdentifier || window.x11Window != 0)) {
      pushState();
    }
  };
  for (auto& entry : windows_) {
    if (entry.window.id == window.id) {
      const bool identifiedNow = target && entry.target != target;
      entry.window = window;
      entry.target = target;
      if (identifiedNow) {
        named();
      }
      return entry;
    }
  }
  windows_.push_back(Entry{window, target});
  named();
  return windows_.back();
}

void ShellWorkspace::forget(const std::string& id) {
  std::erase_if(windows_, [&id](const Entry& e) { return e.window.id == id; });
  if (activeId_ == id) {
    activeId_.reset();
  }
}

void ShellWorkspace::onScriptStarted() {
  // The new script reports every window again, as added.
  windows_.clear();
  activeId_.reset();
  pushState();
}

void ShellWorkspace::postLaunch() {
  if (launchPosted_) {
    return;
  }
  launchPosted_ = true;
  std::weak_ptr<ShellWorkspace*> weak = alive_;
  loop_.post([weak] {
    if (auto alive = weak.lock()) {
      (*alive)->launchPosted_ = false;
      (*alive)->didLaunch.emit();
    }
  });
}

BridgeWindow ShellWorkspace::withProcess(const BridgeWindow& reported) {
  BridgeWindow window = reported;
  if (window.processIdentifier > 0 || window.x11Window == 0 || !x11_.processOf) {
    return window;
  }
  if (auto known = x11Processes_.find(window.id); known != x11Processes_.end()) {
    window.processIdentifier = known->second;
  } else if (auto pid = x11_.processOf(window.x11Window)) {
    x11Processes_[window.id] = *pid;
    window.processIdentifier = *pid;
  }
  return window;
}

void ShellWorkspace::offerX11ClientWindows(int triesLeft) {
  if (!x11_.clientWindows) {
    return;
  }
  x11ClientWindows_ = x11_.clientWindows();
  std::sort(x11ClientWindows_.begin(), x11ClientWindows_.end());
  // News to the shell: a client window it has not reported as an X11 one (a new one, or one
  // the X server gave the id of one that is gone).
  std::set<std::uint32_t> named;
  for (const auto& entry : windows_) {
    named.insert(entry.window.x11Window);
  }
  if (std::any_of(x11ClientWindows_.begin(), x11ClientWindows_.end(),
                  [&named](std::uint32_t window) { return !named.contains(window); })) {
    pushState();
    return;
  }
  // The compositor may report a window before it lists it: while a window that may be an X11
  // one is not named as one, the list is read again a little later.
  const bool unnamed = std::any_of(windows_.begin(), windows_.end(), [](const Entry& entry) {
    return entry.window.x11Window == 0 && entry.window.desktopFile.empty();
  });
  if (unnamed && triesLeft > 0) {
    std::weak_ptr<ShellWorkspace*> weak = alive_;
    loop_.startTimer(kX11ListAgainSeconds, [weak, triesLeft] {
      if (auto alive = weak.lock()) {
        (*alive)->offerX11ClientWindows(triesLeft - 1);
      }
    });
  }
}

std::optional<AppLockTarget> ShellWorkspace::broughtForward(Entry& entry, bool enforced) {
  if (!entry.target) {
    // Kept until Quellmar knows whose window it is: KWin 6 names an X11 window's process only
    // after it reported the window, and the person's click is not to be lost meanwhile.
    entry.forwardWhileUnknown = entry.forwardWhileUnknown || enforced;
    return std::nullopt;
  }
  if (enforced || entry.forwardWhileUnknown) {
    entry.forwardWhileUnknown = false;
    return entry.target;
  }
  return std::nullopt;
}

void ShellWorkspace::onReport(const BridgeReport& report) {
  const BridgeWindow window = withProcess(*report.window);
  switch (report.kind) {
    case BridgeReport::Kind::added: {
      const bool newProcess = !processTargets_.contains(window.processIdentifier);
      auto& entry = remember(window);
      const auto front = broughtForward(entry, report.enforced);
      if (window.x11Window == 0) {
        // Maybe an X11 window the shell cannot name as one.
        offerX11ClientWindows(kX11ListTries);
      }
      if (front) {
        // A locked app put up a window and the script minimized it before it showed: judged as
        // that app coming to the front, so it gets its shield and prompt.
        didUnhideToFront.emit(*front);
      } else if (newProcess) {
        postLaunch();
      }
      return;
    }
    case BridgeReport::Kind::activated: {
      const auto front = broughtForward(remember(window), report.enforced);
      activeId_ = window.id;
      if (front) {
        didUnhideToFront.emit(*front);
      } else {
        didActivate.emit();
      }
      return;
    }
    case BridgeReport::Kind::unminimized: {
      auto& entry = remember(window);
      if (const auto front = broughtForward(entry, report.enforced)) {
        // Restored by someone else while locked; the script has minimized it again already.
        didUnhideToFront.emit(*front);
      } else if (entry.target && !ownActivations_.contains(window.processIdentifier)) {
        didUnhide.emit(*entry.target);
      }
      return;
    }
    case BridgeReport::Kind::minimized: {
      const auto target = remember(window).target;
      if (!report.byScript && target) {
        windowMinimized.emit(*target);
      }
      return;
    }
    case BridgeReport::Kind::removed:
      forget(window.id);
      x11Processes_.erase(window.id);
      return;
    default:
      return;
  }
}

const ShellWorkspace::Entry* ShellWorkspace::activeEntry() const {
  if (!activeId_) {
    return nullptr;
  }
  for (const auto& entry : windows_) {
    if (entry.window.id == *activeId_) {
      return &entry;
    }
  }
  return nullptr;
}

std::optional<FrontmostApplication> ShellWorkspace::frontmostApplication() {
  const Entry* active = activeEntry();
  if (!active || active->window.isMinimized) {
    return std::nullopt;
  }
  return FrontmostApplication{active->window.processIdentifier, active->target,
                              active->window.isNormal};
}

std::vector<AppLockTarget> ShellWorkspace::runningRegularTargets() {
  std::vector<AppLockTarget> targets;
  for (const auto& entry : windows_) {
    if (entry.window.isNormal && entry.target &&
        std::find(targets.begin(), targets.end(), *entry.target) == targets.end()) {
      targets.push_back(*entry.target);
    }
  }
  return targets;
}

std::vector<AppLockTarget> ShellWorkspace::runningTargets(
    const std::unordered_set<std::string>& bundleIdentifiers) const {
  std::vector<AppLockTarget> targets;
  for (const auto& entry : windows_) {
    if (entry.target && bundleIdentifiers.contains(entry.target->bundleIdentifier) &&
        std::find(targets.begin(), targets.end(), *entry.target) == targets.end()) {
      targets.push_back(*entry.target);
    }
  }
  return targets;
}

bool ShellWorkspace::isRunning(const AppLockTarget& target) const {
  if (!processTargets_.contains(target.processIdentifier) ||
      !currentProcessKey(target.processIdentifier)) {
    return false;
  }
  return std::any_of(windows_.begin(), windows_.end(),
                     [&target](const Entry& e) { return e.target == target; });
}

bool ShellWorkspace::isFrontmost(const AppLockTarget& target) const {
  const Entry* active = activeEntry();
  return active && active->target == target && !active->window.isMinimized;
}

bool ShellWorkspace::isHidden(const AppLockTarget& target) const {
  bool any = false;
  for (const auto& entry : windows_) {
    if (entry.target == target) {
      any = true;
      if (!entry.window.isMinimized) {
        return false;
      }
    }
  }
  return any;
}

std::string ShellWorkspace::scriptDesktopFile(const AppLockTarget& target) const {
  for (const auto& entry : windows_) {
    if (entry.target == target) {
      return entry.window.desktopFile;
    }
  }
  return target.bundleIdentifier;
}

bool ShellWorkspace::isOwnWindowActive() const {
  const Entry* active = activeEntry();
  return active && active->window.processIdentifier == ownProcessIdentifier_;
}

void ShellWorkspace::expectOwnActivation(std::int32_t processIdentifier, bool expecting) {
  if (expecting) {
    ownActivations_.insert(processIdentifier);
  } else {
    ownActivations_.erase(processIdentifier);
  }
}

void ShellWorkspace::setLockedApplications(const LockedApplications& locked) {
  locked_ = locked;
  pushState();
  lockedApplicationsChanged.emit();
}

void ShellWorkspace::setAgentProcesses(std::vector<std::int32_t> processIdentifiers) {
  agentProcesses_ = std::move(processIdentifiers);
  pushState();
}

void ShellWorkspace::setX11Identity(X11Identity identity) {
  x11_ = std::move(identity);
  pushState();
}

void ShellWorkspace::pushState() {
  // Nothing is pushed before the coordinator has said what is locked: the script then keeps
  // judging nothing unlocked.
  if (!locked_) {
    return;
  }
  std::set<std::string> protectedNames(locked_->bundleIdentifiers.begin(),
                                       locked_->bundleIdentifiers.end());
  std::set<std::pair<std::string, std::int32_t>> unlocked;
  for (const auto& target : locked_->unlockedTargets) {
    unlocked.emplace(target.bundleIdentifier, target.processIdentifier);
  }
  // The shell side matches windows by the name the shell gives them; where that differs from the
  // identity Quellmar decided, both names go on the list.
  for (const auto& entry : windows_) {
    if (!entry.target || entry.window.desktopFile.empty() ||
        entry.window.desktopFile == entry.target->bundleIdentifier) {
      continue;
    }
    if (protectedNames.contains(entry.target->bundleIdentifier)) {
      protectedNames.insert(entry.window.desktopFile);
    }
    if (unlocked.contains({entry.target->bundleIdentifier, entry.target->processIdentifier})) {
      unlocked.emplace(entry.window.desktopFile, entry.target->processIdentifier);
    }
  }
  QJsonArray protectedList;
  for (const auto& name : protectedNames) {
    protectedList.append(QString::fromStdString(name));
  }
  QJsonArray unlockedList;
  for (const auto& [name, pid] : unlocked) {
    unlockedList.append(QJsonArray{QString::fromStdString(name), static_cast<double>(pid)});
  }
  QJsonArray agents;
  for (std::int32_t pid : agentProcesses_) {
    agents.append(static_cast<double>(pid));
  }
  // X11 windows have no desktop-file name in the shell: the WM_CLASS names of the protected apps
  // (their entries', and those of their windows seen), and what Quellmar decided per window, so
  // that the shell judges each X11 window Quellmar knows as Quellmar does.
  std::map<std::string, std::set<std::string>> classes;
  const auto addClass = [&classes](std::string name, const std::string& id) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!name.empty()) {
      classes[name].insert(id);
    }
  };
  QJsonArray knownWindows;
  for (const auto& id : locked_->bundleIdentifiers) {
    if (x11_.classNames) {
      for (const auto& name : x11_.classNames(id)) {
        addClass(name, id);
      }
    }
  }
  for (const auto& entry : windows_) {
    if (!entry.target || entry.window.x11Window == 0) {
      continue;
    }
    if (locked_->bundleIdentifiers.contains(entry.target->bundleIdentifier)) {
      addClass(entry.window.resourceClass, entry.target->bundleIdentifier);
      addClass(entry.window.resourceName, entry.target->bundleIdentifier);
    }
    knownWindows.append(QJsonArray{QString::fromStdString(entry.window.id),
                                   QString::fromStdString(entry.target->bundleIdentifier),
                                   static_cast<double>(entry.target->processIdentifier)});
  }
  QJsonArray classList;
  for (const auto& [name, ids] : classes) {
    // A name two apps share says nothing about which one a window is.
    if (ids.size() == 1) {
      classList.append(
          QJsonArray{QString::fromStdString(name), QString::fromStdString(*ids.begin())});
    }
  }
  QJsonObject fields{{QStringLiteral("protected"), protectedList},
                     {QStringLiteral("unlocked"), unlockedList},
                     {QStringLiteral("quellmarPid"), static_cast<double>(ownProcessIdentifier_)},
                     {QStringLiteral("agentPids"), agents},
                     {QStringLiteral("classes"), classList},
                     {QStringLiteral("windows"), knownWindows}};
  if (!x11ClientWindows_.empty()) {
    QJsonArray clients;
    for (std::uint32_t window : x11ClientWindows_) {
      clients.append(static_cast<double>(window));
    }
    fields.insert(QStringLiteral("x11Windows"), clients);
  }
  if (role_ == Role::veilOnly) {
    fields.insert(QStringLiteral("role"), QStringLiteral("veil"));
  }
  bridge_.pushState(std::move(fields));
}

}  // namespace quellmar
