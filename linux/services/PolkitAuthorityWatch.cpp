// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/PolkitAuthorityWatch.h"

#include <utility>

namespace quellmar {

namespace {

// The bus name, object path, interface and signal name serve both connect() and disconnect(),
// which must match exactly for the match to be removed.
const QString kAuthorityService = QStringLiteral("org.freedesktop.PolicyKit1");
const QString kAuthorityPath = QStringLiteral("/org/freedesktop/PolicyKit1/Authority");
const QString kAuthorityInterface = QStringLiteral("org.freedesktop.PolicyKit1.Authority");
const QString kChanged = QStringLiteral("Changed");

}  // namespace

// owner_ is built from bus_, which is declared before it and so is already set.
PolkitAuthorityWatch::PolkitAuthorityWatch(QDBusConnection bus, std::function<void()> onChange)
    : bus_(std::move(bus)),
      onChange_(std::move(onChange)),
      owner_(kAuthorityService, bus_, QDBusServiceWatcher::WatchForRegistration) {
  // Without a connection nothing is subscribed, subscribed_ stays false and onChange_ is never
  // called.
  if (!bus_.isConnected()) {
    return;
  }
  // The match is kept by the bus, so it holds across polkitd restarts and before it first runs.
  subscribed_ = bus_.connect(kAuthorityService, kAuthorityPath, kAuthorityInterface, kChanged, this,
                             SLOT(onAuthorityChanged()));
  connect(&owner_, &QDBusServiceWatcher::serviceRegistered, this, [this] { onChange_(); });
}

PolkitAuthorityWatch::~PolkitAuthorityWatch() {
  // Only a match that connect() reported as added is removed.
  if (subscribed_) {
    bus_.disconnect(kAuthorityService, kAuthorityPath, kAuthorityInterface, kChanged, this,
                    SLOT(onAuthorityChanged()));
  }
}

// Named by SLOT() strings in the constructor and destructor; a rename must change both.
void PolkitAuthorityWatch::onAuthorityChanged() {
  onChange_();
}

}  // namespace quellmar
