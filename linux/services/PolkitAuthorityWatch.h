// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>

#include <functional>

namespace quellmar {

// Calls `onChange` whenever polkit's authority may have someone to ask that it had not before:
// its name gains an owner on the bus, or it emits Changed, which polkitd sends when an
// authentication agent registers or goes away (and on other changes to actions, sessions and
// temporary authorizations, so a call says "look again", never "an agent is there").
class PolkitAuthorityWatch final : public QObject {
  Q_OBJECT

 public:
  PolkitAuthorityWatch(QDBusConnection bus, std::function<void()> onChange);
  ~PolkitAuthorityWatch() override;
  PolkitAuthorityWatch(const PolkitAuthorityWatch&) = delete;
  PolkitAuthorityWatch& operator=(const PolkitAuthorityWatch&) = delete;

 private Q_SLOTS:
  void onAuthorityChanged();

 private:
  QDBusConnection bus_;
  std::function<void()> onChange_;
  QDBusServiceWatcher owner_;
  bool subscribed_ = false;
};

}  // namespace quellmar
