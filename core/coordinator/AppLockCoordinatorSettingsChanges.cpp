// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>

#include "catalog/LocalizedText.h"
#include "coordinator/AppLockCoordinator.h"
#include "model/SupportedApplication.h"

namespace quellmar {

namespace {

// Shown through setSettingsError when a candidate fails validation or cannot be saved. In both
// cases applyConfiguration returns before it touches the configuration in memory.
constexpr const char* kSaveFailedMessage =
    "Could not save protection settings. Your previous settings remain active.";

// Compares identifiers exactly and gives false for an empty list. It is used to skip duplicates in
// addApps and to keep hide failures and grants only for apps still in the list.
bool containsBundle(const std::vector<ProtectedApp>& apps, const std::string& bundleIdentifier) {
  return std::any_of(apps.begin(), apps.end(), [&](const ProtectedApp& app) {
    return app.bundleIdentifier == bundleIdentifier;
  });
}

}  // namespace

// Every change starts from this copy of the saved configuration and alters one field, so the other
// fields carry over unchanged.
AppLockCoordinator::ChangeValues AppLockCoordinator::currentValues() const {
  return ChangeValues{configuration_.version, configuration_.isEnabled, configuration_.defaultRule,
                      configuration_.apps};
}

// Validate, save, then adopt, in that order. A failure at either of the first two steps returns
// false and leaves the configuration, sessions and hide failures as they were. When
// services_.store is null, saving is skipped and a valid candidate is adopted directly.
bool AppLockCoordinator::applyConfiguration(ChangeValues values) {
  ProtectionConfiguration candidate;
  candidate.version = values.version;
  candidate.isEnabled = values.isEnabled;
  candidate.defaultRule = values.defaultRule;
  candidate.apps = std::move(values.apps);

  // An empty result means the candidate was refused, for example because it lists
  // kOwnBundleIdentifier itself.
  auto validated = candidate.validated(kOwnBundleIdentifier);
  if (!validated) {
    setSettingsError(kSaveFailedMessage);
    return false;
  }
  if (services_.store && !services_.store->save(validated.value())) {
    // The previous settings stay in force, with their grants and the screen as they were.
    setSettingsError(kSaveFailedMessage);
    return false;
  }

  setConfiguration(std::move(validated).value());
  const auto& apps = configuration_.apps;
  // With protection off, the stricter session ends and all hide failures are dropped. With it on,
  // only failures whose app is still protected survive.
  if (!configuration_.isEnabled) {
    setIsStricterSessionActive(false);
    replaceHideFailures({});
  } else {
    std::unordered_set<AppLockTarget> kept;
    for (const auto& target : hideFailures_) {
      if (containsBundle(apps, target.bundleIdentifier)) {
        kept.insert(target);
      }
    }
    replaceHideFailures(std::move(kept));
  }
  setSettingsError(std::nullopt);

  // The grants are read before clearing, because every applied change ends all sessions. Even a
  // change that loosens a rule relocks each unlocked app.
  const auto granted = sessions_.grantedTargets();
  sessions_.clear();
  sessionsChanged();

  // One that cannot be hidden and is in front gets the shield when its answer comes.
  if (configuration_.isEnabled) {
    // Each process that held a grant and still belongs to a protected app is hidden, since its
    // grant is gone.
    for (const auto& target : granted) {
      if (containsBundle(apps, target.bundleIdentifier)) {
        hideTarget(target);
      }
    }
  }
  // No session remains after the clear above, so no pending expiry is left to run.
  cancelExpiryTask();
  setStatus(configuration_.isEnabled ? "Protection is on" : "Protection is off");
  hideLockedApps(frontmostTarget_);
  return true;
}

// The strong reference lives only in the first block, so the coordinator is not kept alive across
// the prompt. A change without authentication is applied at once. Otherwise it is applied only
// when confirmChange answers approved.
Task<void> AppLockCoordinator::commitChange(Weak weak, ChangeValues values, std::string reason,
                                            bool requiresAuthentication) {
  {
    const bool cancelled = co_await currentTaskIsCancelled();
    auto self = weak.lock();
    // A destroyed coordinator, a cancelled task or blocked editing drops the change without any
    // status message.
    if (!self || cancelled || !self->canEditSettings()) {
      co_return;
    }
    if (!requiresAuthentication) {
      self->applyConfiguration(std::move(values));
      co_return;
    }
  }

  // The coordinator may be destroyed while the prompt is up, so the weak reference is locked again
  // afterwards.
  const ChangeAnswer answer = co_await confirmChange(weak, std::move(reason));
  auto self = weak.lock();
  // A lock event in between withdrew the token: the change is dropped, even after a success.
  if (!self || answer == ChangeAnswer::withdrawn) {
    co_return;
  }
  if (answer != ChangeAnswer::approved) {
    // When nobody could be asked, `status` already says why.
    if (answer == ChangeAnswer::refused) {
      self->setStatus("Protection settings unchanged");
    }
    co_return;
  }
  self->applyConfiguration(std::move(values));
}

// A fresh generation is stored before prompting. The answer counts only if settingsGeneration_
// still holds that value afterwards. If anything replaced or cleared it meanwhile, the answer is
// withdrawn and the flags are left for that other code.
Task<AppLockCoordinator::ChangeAnswer> AppLockCoordinator::confirmChange(Weak weak,
                                                                         std::string reason) {
  const Uuid generation = Uuid::random();
  std::shared_ptr<SystemAuthenticating> authenticator;
  {
    auto self = weak.lock();
    if (!self) {
      co_return ChangeAnswer::withdrawn;
    }
    self->settingsGeneration_ = generation;
    self->setIsChangingProtection(true);
    // The authenticator is copied out so the shared pointer keeps it alive while the coordinator
    // itself is released during the await.
    authenticator = self->services_.authenticator;
  }

  const AuthenticationOutcome outcome = co_await authenticator->authenticate(std::move(reason));
  // Cancellation is checked after the prompt, so a task cancelled during a successful
  // authentication still ends refused.
  const bool cancelled = co_await currentTaskIsCancelled();
  auto self = weak.lock();
  if (!self || self->settingsGeneration_ != generation) {
    co_return ChangeAnswer::withdrawn;
  }
  self->settingsGeneration_.reset();
  self->setIsChangingProtection(false);
  // When nobody could be asked, the reason becomes the status and the answer is unavailable.
  // commitChange then leaves that status as it is.
  if (const auto problem = self->noteAuthenticationOutcome(outcome)) {
    self->setStatus(*problem);
    co_return ChangeAnswer::unavailable;
  }
  // Examples: authenticated and not cancelled gives approved; declined gives refused;
  // authenticated but cancelled also gives refused.
  co_return outcome == AuthenticationOutcome::authenticated && !cancelled ? ChangeAnswer::approved
                                                                          : ChangeAnswer::refused;
}

// Turning protection on needs no prompt. The frontmost app is locked only when the new
// configuration was actually saved and adopted.
void AppLockCoordinator::enableProtection(const std::optional<AppLockTarget>& frontmost) {
  if (configuration_.isEnabled || !canEditSettings()) {
    return;
  }
  auto values = currentValues();
  values.isEnabled = true;
  if (applyConfiguration(std::move(values)) && frontmost) {
    lockIfNeeded(*frontmost);
  }
}

// The coroutine gets a weak reference, so a pending prompt does not keep the coordinator alive.
Task<void> AppLockCoordinator::disableProtection() {
  return runDisableProtection(weak_from_this());
}

Task<void> AppLockCoordinator::runDisableProtection(Weak weak) {
  ChangeValues values;
  {
    auto self = weak.lock();
    if (!self || !self->configuration_.isEnabled) {
      co_return;
    }
    values = self->currentValues();
    values.isEnabled = false;
  }
  // Turning off always asks, even though the same values object is used for every other field.
  co_await commitChange(weak, std::move(values), "Turn off Quellmar app protection.", true);
}

// Added apps need no prompt and always take the current defaultRule, whatever rule they arrive
// with. The duplicate check looks at values.apps, including apps added earlier in this loop. So if
// the input names the same identifier twice, only its first entry is added.
void AppLockCoordinator::addApps(const std::vector<ProtectedApp>& apps) {
  if (!canEditSettings()) {
    return;
  }
  auto values = currentValues();
  for (const auto& app : apps) {
    if (!isSupportedBundleIdentifier(app.bundleIdentifier, kOwnBundleIdentifier) ||
        containsBundle(values.apps, app.bundleIdentifier)) {
      continue;
    }
    ProtectedApp added = app;
    added.rule = configuration_.defaultRule;
    values.apps.push_back(std::move(added));
  }
  // This is a stable sort, so apps whose display names compare equal keep their existing relative
  // order.
  std::stable_sort(values.apps.begin(), values.apps.end(),
                   [](const ProtectedApp& a, const ProtectedApp& b) {
                     return localizedStandardCompare(a.displayName, b.displayName) < 0;
                   });
  // Saved even when nothing new was added: the list is re-sorted and everything relocks.
  applyConfiguration(std::move(values));
}

Task<void> AppLockCoordinator::removeApp(std::string bundleIdentifier) {
  return runRemoveApp(weak_from_this(), std::move(bundleIdentifier));
}

// An identifier that is not protected ends here, without a prompt or a save.
Task<void> AppLockCoordinator::runRemoveApp(Weak weak, std::string bundleIdentifier) {
  ChangeValues values;
  std::string reason;
  {
    auto self = weak.lock();
    if (!self) {
      co_return;
    }
    auto app = self->protectedApp(bundleIdentifier);
    if (!app) {
      co_return;
    }
    values = self->currentValues();
    // Removes every entry with this identifier, not just the first.
    std::erase_if(values.apps, [&](const ProtectedApp& entry) {
      return entry.bundleIdentifier == bundleIdentifier;
    });
    reason = "Remove protection from " + app->displayName + ".";
  }
  // Removing always weakens protection, so it is confirmed even while protection is off.
  co_await commitChange(weak, std::move(values), std::move(reason), true);
}

Task<void> AppLockCoordinator::changeRule(std::string bundleIdentifier, AppRelockRule rule) {
  return runChangeRule(weak_from_this(), std::move(bundleIdentifier), rule);
}

Task<void> AppLockCoordinator::runChangeRule(Weak weak, std::string bundleIdentifier,
                                             AppRelockRule rule) {
  ChangeValues values;
  std::string reason;
  bool requiresAuthentication = false;
  {
    auto self = weak.lock();
    if (!self) {
      co_return;
    }
    values = self->currentValues();
    auto entry = std::find_if(values.apps.begin(), values.apps.end(), [&](const ProtectedApp& a) {
      return a.bundleIdentifier == bundleIdentifier;
    });
    if (entry == values.apps.end()) {
      co_return;
    }
    const AppRelockRule old = entry->rule;
    // Choosing the rule the app already has does nothing: there is no prompt and no save.
    if (old == rule) {
      co_return;
    }
    entry->rule = rule;
    // Only two changes tighten: to "when you leave", and from fifteen to five minutes.
    const bool tightens =
        rule == AppRelockRule::whenYouLeave || (old == AppRelockRule::fifteenMinutesAfterUnlock &&
                                                rule == AppRelockRule::fiveMinutesAfterUnlock);
    // Examples with protection on: 5 to 15 minutes asks; 15 to 5 minutes does not; never to
    // whenYouLeave does not; 5 minutes to never asks. With protection off, no rule change ever
    // asks.
    requiresAuthentication = values.isEnabled && !tightens;
    reason = "Change when " + entry->displayName + " locks again.";
  }
  co_await commitChange(weak, std::move(values), std::move(reason), requiresAuthentication);
}

Task<void> AppLockCoordinator::changeDefaultRule(AppRelockRule rule) {
  return runChangeDefaultRule(weak_from_this(), rule);
}

Task<void> AppLockCoordinator::runChangeDefaultRule(Weak weak, AppRelockRule rule) {
  ChangeValues values;
  bool requiresAuthentication = false;
  {
    auto self = weak.lock();
    if (!self || self->configuration_.defaultRule == rule) {
      co_return;
    }
    values = self->currentValues();
    values.defaultRule = rule;
    // Only a switch to whenYouLeave skips the prompt. Unlike changeRule, a move from fifteen to
    // five minutes still asks here.
    requiresAuthentication = values.isEnabled && rule != AppRelockRule::whenYouLeave;
  }
  co_await commitChange(weak, std::move(values), "Change the default protection rule for new apps.",
                        requiresAuthentication);
}

// First-run setup is allowed only with protection off, no apps, editing allowed and a non-empty
// list. The legacy fiveMinutesAfterLeaving rule is not accepted.
bool AppLockCoordinator::applyFirstRunSetup(const std::vector<ProtectedApp>& apps,
                                            AppRelockRule rule) {
  if (configuration_.isEnabled || !configuration_.apps.empty() || !canEditSettings() ||
      apps.empty() || rule == AppRelockRule::fiveMinutesAfterLeaving) {
    return false;
  }
  // The version is set to 1 and protection is turned on. Every app is forced onto the chosen rule.
  ChangeValues values{1, true, rule, apps};
  for (auto& app : values.apps) {
    app.rule = rule;
  }
  ProtectionConfiguration candidate{values.version, values.isEnabled, values.defaultRule,
                                    values.apps};
  // The candidate is validated before applyConfiguration, so a refused list returns false without
  // setting the save-failed message.
  if (!candidate.validated(kOwnBundleIdentifier)) {
    return false;
  }
  // Saving can still fail here; that returns false with the settings error set.
  return applyConfiguration(std::move(values));
}

}  // namespace quellmar
