// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <utility>

#include "desktop/DesktopBackend.h"

namespace quellmar {

// What every backend holds alike: its session, the application controller, the workspace and the
// shield's requests, handed out as the seam asks for them. A backend keeps the concrete types
// (its window monitor and its catalog listing use them) and builds them in its constructor, in
// whatever order its own connections need.
template <class Applications, class Workspace>
class DesktopBackendParts : public DesktopBackend {
 public:
  const DesktopSession& session() const final { return session_; }
  std::shared_ptr<ProtectedApplicationControlling> applications() final { return applications_; }
  RuntimeWorkspace& workspace() final { return *workspace_; }
  std::shared_ptr<ShieldWindowSystem> shieldWindowSystem() final { return shield_; }

 protected:
  explicit DesktopBackendParts(DesktopSession session) : session_(std::move(session)) {}
  ~DesktopBackendParts() override = default;

  // The parts go before the backend's own connections they were built on; a backend whose parts
  // use its members calls this first in its destructor. The coordinator may still hold the
  // controller: it outlives the backend only as an object nobody calls.
  void releaseParts() {
    shield_.reset();
    workspace_.reset();
    applications_.reset();
  }

  DesktopSession session_;
  std::shared_ptr<Applications> applications_;
  std::unique_ptr<Workspace> workspace_;
  std::shared_ptr<ShieldWindowSystem> shield_;
};

}  // namespace quellmar
