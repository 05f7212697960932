// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

#include "coordinator/SystemAuthenticating.h"

namespace quellmar {

class PolkitAuthorityWatch;

// Confirms the owner through polkit's CheckAuthorization on the system bus. polkit shows its own
// agent's dialog; Quellmar only learns whether the answer was "authorized", or that nobody could
// be asked (no polkit on the bus, no agent in the session).
//
// An unprivileged caller cannot hand polkit a per-call message, so every purpose has an action
// of its own in data/polkit/io.quellmar.Quellmar.policy whose <message> says what is confirmed.
// Every action is auth_self, so no purpose ever skips the prompt.
//
// availabilityMayHaveChanged is emitted when polkit's name gains an owner or the authority
// reports a change (an agent registering is one), so a "nobody to ask" said earlier is withdrawn.
class SystemAuthenticator final : public SystemAuthenticating {
 public:
  // The process polkit is asked about.
  struct Subject {
    std::uint32_t pid = 0;
    std::uint64_t startTime = 0;  // field 22 of /proc/PID/stat, in clock ticks since boot
    std::int32_t uid = 0;

    // This process; none when it cannot be described to polkit unambiguously.
    static std::optional<Subject> current();
  };

  static constexpr std::uint32_t kAllowUserInteraction = 0x1;
  // polkit 125 and later: ask even when the subject is root, which is otherwise always
  // authorized without a prompt.
  static constexpr std::uint32_t kAlwaysCheck = 0x2;
  static constexpr int kFirstVersionWithAlwaysCheck = 125;

  explicit SystemAuthenticator(QDBusConnection bus = QDBusConnection::systemBus(),
                               std::optional<Subject> subject = Subject::current());
  ~SystemAuthenticator() override;
  SystemAuthenticator(const SystemAuthenticator&) = delete;
  SystemAuthenticator& operator=(const SystemAuthenticator&) = delete;

  Task<AuthenticationOutcome> authenticate(AuthenticationRequest request) override;
  void cancelAuthentication() override;

  // The polkit action that confirms `purpose`.
  static QString actionFor(AuthenticationPurpose purpose);
  // The action of every purpose.
  static QStringList allActions();
  // Whether an authority reporting `backendVersion` understands kAlwaysCheck. Anything that is
  // not plainly a version number answers false.
  static bool supportsAlwaysCheck(const QString& backendVersion);

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::unique_ptr<PolkitAuthorityWatch> watch_;
};

}  // namespace quellmar
