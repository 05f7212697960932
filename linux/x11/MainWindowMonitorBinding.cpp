// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11/MainWindowMonitorBinding.h"

#include <QObject>
#include <QPointer>

#include "x11/AppWindowMonitor.h"
#include "x11/AppWindowMonitoringStatus.h"

namespace quellmar {

void bindWindowMonitor(ui::AppLockEnvironment& env, AppWindowMonitor& monitor) {
  AppWindowMonitor* watched = &monitor;
  env.makeMonitoringStatus = [watched](bool stricterSession) -> QWidget* {
    return new AppWindowMonitoringStatus(*watched, stricterSession);
  };
  env.minimizeCoverage = [watched] {
    // A window manager that appeared or went away since the last look is noticed here.
    watched->refreshTrust();
    return ui::MinimizeCoverage{watched->isTrusted(), watched->registrationFailed()};
  };
  env.observeMinimizeCoverage = [watched](std::function<void()> redraw) {
    // The receiver scopes both Qt connections: deleting it ends them, whichever side goes first.
    auto* receiver = new QObject;
    QObject::connect(watched, &AppWindowMonitor::isTrustedChanged, receiver,
                     [redraw](bool) { redraw(); });
    QObject::connect(watched, &AppWindowMonitor::registrationFailedChanged, receiver,
                     [redraw](bool) { redraw(); });
    QPointer<QObject> guard(receiver);
    return Connection([guard] { delete guard.data(); });
  };
}

}  // namespace quellmar
