// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDBusConnection>

#include "desktop/DesktopBackend.h"
#include "desktop/UnsupportedDesktopBackend.h"
#include "gnome/GnomeDesktopBackend.h"
#include "kwin/KWinDesktopBackend.h"
#include "x11/X11DesktopBackend.h"

namespace quellmar {

std::unique_ptr<DesktopBackend> makeDesktopBackend(const DesktopSession& session, TaskLoop& loop,
                                                   const QDBusConnection& sessionBus,
                                                   std::string& error) {
  // Each session kind leads to exactly one backend. X11DesktopBackend::open reports no reason, so
  // the terminal sentence for X11 is written here; the KWin and GNOME factories fill `error`
  // themselves, and this function only passes their null on.
  switch (session.kind) {
    case DesktopSession::Kind::x11:
      if (auto backend = X11DesktopBackend::open(session, loop, sessionBus)) {
        return backend;
      }
      error = "could not reach the X server, or it lacks what Quellmar needs.";
      return nullptr;
    case DesktopSession::Kind::kwinWayland:
      if (auto backend = KWinDesktopBackend::create(session, loop, sessionBus, error)) {
        return backend;
      }
      return nullptr;
    case DesktopSession::Kind::gnomeWayland:
      if (auto backend = GnomeDesktopBackend::create(session, loop, sessionBus, error)) {
        return backend;
      }
      return nullptr;
    // Breaking out of the switch, instead of returning, sends this kind to the backend that
    // protects nothing and says so; an enum value not listed above would end up there too.
    case DesktopSession::Kind::unsupportedWayland:
      break;
  }
  return std::make_unique<UnsupportedDesktopBackend>(session);
}

}  // namespace quellmar
