// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "coordinator/LockedApplications.h"
#include "coordinator/ProtectedApplicationControlling.h"
#include "coordinator/ShieldPresenting.h"
#include "coordinator/SystemAuthenticating.h"
#include "model/AppAccessState.h"
#include "model/AppAuthenticationGate.h"
#include "model/AppLockTarget.h"
#include "model/AppRelockRule.h"
#include "model/AppSessionLedger.h"
#include "settings/ProtectionConfiguration.h"
#include "settings/ProtectionStoring.h"
#include "tasks/Task.h"
#include "tasks/TaskLoop.h"
#include "util/Signal.h"
#include "util/Uuid.h"

namespace quellmar {

// The published properties of the coordinator; `changed` names the one that was just assigned.
enum class CoordinatorProperty {
  configuration,
  status,
  isAuthenticating,
  isChangingProtection,
  pendingTarget,
  settingsError,
  hideFailures,
  sessions,
  isStricterSessionActive,
  authenticationProblem,
};

// Judges every application event, runs the owner's authentication, keeps the unlock grants and
// applies settings changes. One per process, bound to the main-thread TaskLoop: every call, every
// slot of `changed` and every task it starts runs there.
//
// Create it with create(): the tasks it starts (authentication, expiry wait, settings changes)
// hold it weakly and end quietly once it is gone.
//
// Asynchronous operations (disableProtection, removeApp, changeRule, changeDefaultRule,
// endStricterSession, prepareToQuit) return a lazily started Task. Nothing happens until it runs:
//   - a button that does not wait:   spawn(loop, coordinator->disableProtection());
//   - the quit guard awaits the answer from its own task:
//       static Task<void> quitFlow(std::weak_ptr<Delegate> d, Task<bool> ask) {
//         const bool mayQuit = co_await std::move(ask); ... }
//       spawn(loop, quitFlow(weakDelegate, coordinator->prepareToQuit()));
// The operation reads the coordinator's state when it starts running, not when it is created.
// Cancelling the spawned task counts as "the task is cancelled" for the operation's checks.
// The results show through the published properties; prepareToQuit also answers.
class AppLockCoordinator : public std::enable_shared_from_this<AppLockCoordinator> {
 public:
  using UptimeFunction = std::function<double()>;
  // Whether an app stored under this identifier may ever be locked. A settings file can still
  // list one that may not (a terminal, the authentication agent): it is kept and shown as never
  // locked, and the coordinator treats it as unprotected everywhere it decides what to lock.
  using ProtectableRule = std::function<bool(const std::string& bundleIdentifier)>;

  // `store` may be null: changes are then applied in memory only. `uptime` is the only clock of
  // the lock policy (seconds of a monotonic clock that keeps counting across suspend); the expiry
  // wait sleeps on `loop`'s clock, which must run at the same rate. Without `isProtectable`,
  // isProtectableBundleIdentifier judges.
  static std::shared_ptr<AppLockCoordinator> create(
      ProtectionConfiguration configuration, std::shared_ptr<SystemAuthenticating> authenticator,
      std::shared_ptr<ProtectedApplicationControlling> applications,
      std::shared_ptr<ShieldPresenting> shield, std::shared_ptr<ProtectionStoring> store,
      TaskLoop& loop, UptimeFunction uptime, ProtectableRule isProtectable = {});

  AppLockCoordinator(const AppLockCoordinator&) = delete;
  AppLockCoordinator& operator=(const AppLockCoordinator&) = delete;
  ~AppLockCoordinator();

  // ---- Published properties (read-only; every assignment emits `changed`) ----
  const ProtectionConfiguration& configuration() const { return configuration_; }
  const std::string& status() const { return status_; }
  bool isAuthenticating() const { return isAuthenticating_; }
  bool isChangingProtection() const { return isChangingProtection_; }
  const std::optional<AppLockTarget>& pendingTarget() const { return pendingTarget_; }
  const std::optional<std::string>& settingsError() const { return settingsError_; }
  const std::unordered_set<AppLockTarget>& hideFailures() const { return hideFailures_; }
  const AppSessionLedger& sessions() const { return sessions_; }
  bool isStricterSessionActive() const { return isStricterSessionActive_; }
  // Why the last request for authentication could not ask anyone (no authentication service or
  // agent); none once a prompt was answered again.
  const std::optional<std::string>& authenticationProblem() const { return authenticationProblem_; }

  // Emitted synchronously after each assignment of a published property. Slots must not call
  // the coordinator's operations from inside the notification; post them to the loop instead.
  Signal<CoordinatorProperty> changed;

  // ---- Derived values ----
  bool canEditSettings() const;
  std::optional<ProtectedApp> protectedApp(const std::string& bundleIdentifier) const;
  std::optional<AppRelockRule> effectiveRule(const AppLockTarget& target) const;
  // What the App Lock page shows for this app; reads the clock and asks whether the granted
  // process still runs, but changes nothing.
  AppAccessState accessState(const std::string& bundleIdentifier) const;

  // ---- Application events (from the runtime) ----
  // The application in front changed. `target` is none for Quellmar itself (isOwnApp) and for
  // applications that may never be protected.
  void handleActivation(const std::optional<AppLockTarget>& target, bool isOwnApp);
  void handleUnhide(const AppLockTarget& target);
  void handleTermination(const AppLockTarget& target);
  // Hides every running protected app without a live grant, except `except`. No shield.
  void hideLockedApps(const std::optional<AppLockTarget>& except);

  // ---- Shield actions ----
  void startAuthentication();
  void returnToDesktop();

  // ---- Settings changes ----
  void enableProtection(const std::optional<AppLockTarget>& frontmost);
  [[nodiscard]] Task<void> disableProtection();
  void addApps(const std::vector<ProtectedApp>& apps);
  [[nodiscard]] Task<void> removeApp(std::string bundleIdentifier);
  [[nodiscard]] Task<void> changeRule(std::string bundleIdentifier, AppRelockRule rule);
  [[nodiscard]] Task<void> changeDefaultRule(AppRelockRule rule);
  bool applyFirstRunSetup(const std::vector<ProtectedApp>& apps, AppRelockRule rule);

  // ---- Lock on Every Return ----
  void startStricterSession();
  [[nodiscard]] Task<void> endStricterSession();

  // ---- Locking events ----
  void lockAllNow();
  // Sleep, session resigned, screen locked, screen configuration changed.
  void lockForSystemEvent();
  void handleMinimize(const AppLockTarget& target);
  // True when quitting may go on.
  [[nodiscard]] Task<bool> prepareToQuit();

  // ---- Internal state, read-only, for the runtime's diagnostics and for tests ----
  const std::optional<AppLockTarget>& frontmostTarget() const { return frontmostTarget_; }
  const std::optional<AppLockTarget>& openingTarget() const { return openingTarget_; }
  const std::optional<AppAuthenticationAttempt>& currentAttempt() const { return gate_.current(); }
  const std::optional<Uuid>& settingsGeneration() const { return settingsGeneration_; }
  bool hasAuthenticationTask() const { return authenticationTask_.has_value(); }
  bool hasExpiryTask() const { return expiryTask_.has_value(); }

  // ---- Hides in flight ----
  // Hides are asked for at once and answered through the loop. `fn` runs (on the loop, or at once
  // when none is in flight) once every hide asked for so far, and any asked for meanwhile, has
  // answered: a sleep is held back until then.
  void whenHidesSettled(std::function<void()> fn);
  std::size_t hidesInFlight() const { return hidesInFlight_; }

  // Which processes are locked now, for the desktop side that follows their windows. Reads the
  // clock, changes nothing. Apps that may never be locked are not in it.
  LockedApplications lockedApplications() const;

 private:
  struct Services {
    std::shared_ptr<SystemAuthenticating> authenticator;
    std::shared_ptr<ProtectedApplicationControlling> applications;
    std::shared_ptr<ShieldPresenting> shield;
    std::shared_ptr<ProtectionStoring> store;
  };
  struct ChangeValues {
    decltype(ProtectionConfiguration::version) version = 1;
    bool isEnabled = false;
    AppRelockRule defaultRule = AppRelockRule::whenYouLeave;
    std::vector<ProtectedApp> apps;
  };
  using Weak = std::weak_ptr<AppLockCoordinator>;

  AppLockCoordinator(ProtectionConfiguration configuration, Services services, TaskLoop& loop,
                     UptimeFunction uptime, ProtectableRule isProtectable);

  // The live entry, without copying it; only valid until the configuration is replaced.
  const ProtectedApp* findApp(const std::string& bundleIdentifier) const;
  // The live entry when it is one that may be locked: what every lock decision asks.
  const ProtectedApp* lockableApp(const std::string& bundleIdentifier) const;
  // The identifiers of the entries that may be locked.
  std::unordered_set<std::string> lockableIdentifiers() const;

  // Application events (AppLockCoordinator.cpp)
  // Every hide the coordinator asks for takes a serial: only the latest hide of a target speaks
  // for it, so a late answer to an older one (a refusal before the app did hide) counts for
  // nothing.
  //
  // Asks for the hide now; its answer keeps `hideFailures` in step and covers a locked app that
  // refused (onHideAnswer).
  void hideTarget(const AppLockTarget& target);
  static Task<void> runHide(Weak weak, std::shared_ptr<ProtectedApplicationControlling> apps,
                            AppLockTarget target, std::uint64_t serial);
  // Awaits one hide, counted among those in flight, for a caller that judges the answer itself.
  // None when a newer hide of the target was asked for meanwhile and speaks for it instead. A
  // latest answer of "hidden" (or of an app that is gone) clears the target's hide failure.
  static Task<std::optional<bool>> countedHide(
      Weak weak, std::shared_ptr<ProtectedApplicationControlling> apps, AppLockTarget target);
  // Records `target`'s next hide as its latest and counts it in flight; answers its serial.
  std::uint64_t noteHideAsked(const AppLockTarget& target);
  // Whether the hide with `serial` is still the latest of `target`; if so it is answered now.
  bool takeLatestHide(const AppLockTarget& target, std::uint64_t serial);
  void onHideAnswer(const AppLockTarget& target, std::uint64_t serial, bool hidden);
  void hideStarted();
  void hideFinished();
  // A locked app that refused to hide is covered: its shield and prompt. The app last in front is
  // left first, so a grant that ends on leaving does not outlive the owner's turn to the shield.
  void coverRefusal(const AppLockTarget& target);
  // Once a shield has gone down, the recorded hide failures are judged again: the first app that
  // must stay hidden gets the shield; the others wait for that shield to go down in turn.
  void reviewHideFailuresLater();
  void reviewHideFailures();
  // Protection is on, the app protected, running, not being opened and without a live grant.
  bool mustStayHidden(const AppLockTarget& target);
  void lockIfNeeded(const AppLockTarget& target);
  void cancelPendingUnlock();
  void handleLeave(const AppLockTarget& target);
  std::string displayNameOr(const std::string& bundleIdentifier, const char* fallback) const;

  // Authentication (AppLockCoordinatorAuthentication.cpp)
  static Task<void> runAuthentication(Weak weak, AppLockTarget target,
                                      AppAuthenticationAttempt attempt, std::string name);
  static Task<void> runReturnToDesktop(Weak weak, AppLockTarget target,
                                       AppAuthenticationAttempt attempt);
  static std::shared_ptr<AppLockCoordinator> ownerIfCurrent(
      const Weak& weak, bool cancelled, const AppLockTarget& target,
      const AppAuthenticationAttempt& attempt);

  // Settings (AppLockCoordinatorSettingsChanges.cpp)
  bool applyConfiguration(ChangeValues values);
  ChangeValues currentValues() const;
  static Task<void> commitChange(Weak weak, ChangeValues values, AuthenticationRequest request,
                                 bool requiresAuthentication);
  // "unavailable": nobody could be asked; `status` already says why.
  enum class ChangeAnswer { withdrawn, refused, unavailable, approved };
  // Asks the owner under a fresh settings token. "withdrawn": the coordinator is gone or a lock
  // event took the token meanwhile, and the caller must leave everything as it is.
  static Task<ChangeAnswer> confirmChange(Weak weak, AuthenticationRequest request);
  static Task<void> runDisableProtection(Weak weak);
  static Task<void> runRemoveApp(Weak weak, std::string bundleIdentifier);
  static Task<void> runChangeRule(Weak weak, std::string bundleIdentifier, AppRelockRule rule);
  static Task<void> runChangeDefaultRule(Weak weak, AppRelockRule rule);

  // Lock on Every Return (AppLockCoordinatorStricterSession.cpp)
  static Task<void> runEndStricterSession(Weak weak);

  // Locking events and expiry (AppLockCoordinatorLockEvents.cpp)
  void hideAll(const std::vector<AppLockTarget>& targets);
  // The status after Lock All Apps Now, from the hide failures known so far.
  void setLockAllStatus();
  void scheduleExpiry();
  void expireGrants();
  void cancelExpiryTask();
  static Task<void> runExpiry(Weak weak, double delay);
  static Task<bool> runPrepareToQuit(Weak weak);

  // Published assignments; each one notifies.
  void setConfiguration(ProtectionConfiguration configuration);
  // Every assignment of the status counts, so a later check can tell whether anything has spoken
  // since, whatever language the sentences are in.
  void setStatus(std::string status);
  void setIsAuthenticating(bool value);
  void setIsChangingProtection(bool value);
  void setPendingTarget(std::optional<AppLockTarget> target);
  void setSettingsError(std::optional<std::string> error);
  void setIsStricterSessionActive(bool value);
  // Keeps `authenticationProblem` in step with an answer; returns the sentence when nobody could
  // be asked.
  std::optional<std::string> noteAuthenticationOutcome(AuthenticationOutcome outcome);
  // The authenticator reports that someone may be there to ask now (an agent registered, the
  // service appeared): the reason given for not asking no longer holds for certain, so it is
  // withdrawn, and where it was the last word the shield and status say what they would have.
  // Nothing unlocks; the next request finds out again.
  void withdrawAuthenticationProblem();
  void insertHideFailure(const AppLockTarget& target);
  void eraseHideFailure(const AppLockTarget& target);
  void replaceHideFailures(std::unordered_set<AppLockTarget> failures);
  void sessionsChanged();
  void notify(CoordinatorProperty property);

  ProtectionConfiguration configuration_;
  bool isAuthenticating_ = false;
  bool isChangingProtection_ = false;
  std::string status_ = "Protection is off";
  std::optional<AppLockTarget> pendingTarget_;
  std::optional<std::string> settingsError_;
  std::unordered_set<AppLockTarget> hideFailures_;
  AppSessionLedger sessions_;
  bool isStricterSessionActive_ = false;
  std::optional<std::string> authenticationProblem_;

  Services services_;
  Connection availabilityConnection_;
  TaskLoop& loop_;
  UptimeFunction uptime_;
  ProtectableRule isProtectable_;
  AppAuthenticationGate gate_;
  std::optional<TaskHandle> authenticationTask_;
  std::optional<TaskHandle> expiryTask_;
  std::optional<Uuid> settingsGeneration_;
  std::optional<AppLockTarget> frontmostTarget_;
  std::optional<AppLockTarget> openingTarget_;
  std::uint64_t hideSerial_ = 0;
  std::unordered_map<AppLockTarget, std::uint64_t> latestHide_;
  std::size_t hidesInFlight_ = 0;
  std::vector<std::function<void()>> hidesSettled_;
  bool failureReviewPosted_ = false;
  // Counts Lock All Apps Now, so that a late status update belongs to the latest one.
  std::uint64_t lockAllSerial_ = 0;
  // Counts the assignments of `status`.
  std::uint64_t statusSerial_ = 0;
};

}  // namespace quellmar
