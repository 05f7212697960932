// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/DisplayShieldController.h"

#include <QGuiApplication>
#include <QScreen>

#include "services/shield/ShieldFocusPoll.h"
#include "services/shield/ShieldPresentation.h"
#include "services/shield/ShieldWindowSystem.h"
#include "text/QtTranslation.h"
#include "ui/shield/ReduceMotion.h"
#include "ui/shield/ShieldPanel.h"

namespace quellmar {

struct DisplayShieldController::State {
  ShieldPresentation presentation;
  std::vector<ShieldPanel*> panels;
  // Dismissed panels are deleted from the event loop, because a dismiss can come from inside
  // one of their own button clicks; these are the ones not yet gone.
  std::vector<QPointer<ShieldPanel>> retired;

  ShieldPanel* panelWithSerial(std::uint64_t serial) const {
    for (ShieldPanel* panel : panels) {
      if (panel->serial() == serial) {
        return panel;
      }
    }
    return nullptr;
  }
};

namespace {

bool isQuellmarActive() {
  return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

// Focused in Qt's eyes and named by the window manager as the active window: only then will a
// prompt that opens now come up over the shield.
bool isKeyInActiveApp(ShieldPanel* panel) {
  if (!panel || !isQuellmarActive() || !panel->isActiveWindow()) {
    return false;
  }
  const auto active = ShieldWindowSystem::activeWindow();
  return active && *active == panel->winId();
}

ShieldPanel* choosePanel(const std::vector<ShieldPanel*>& panels) {
  for (ShieldPanel* panel : panels) {
    if (panel->isActiveWindow()) {
      return panel;
    }
  }
  if (QScreen* main = QGuiApplication::primaryScreen()) {
    for (ShieldPanel* panel : panels) {
      if (panel->screenFrame() == main->geometry()) {
        return panel;
      }
    }
  }
  return panels.empty() ? nullptr : panels.front();
}

void makeKeyAndOrderFront(ShieldPanel* panel) {
  panel->raise();
  panel->activateWindow();
  ShieldWindowSystem::requestActivation(panel->winId());
}

Task<bool> bringShieldForward(std::weak_ptr<DisplayShieldController::State> weak) {
  std::uint64_t serial = 0;
  {
    auto state = weak.lock();
    ShieldPanel* panel = state ? choosePanel(state->panels) : nullptr;
    if (!panel) {
      co_return false;
    }
    serial = panel->serial();
    // X11 has no "open and activate this application" to wait for: activation is a request to
    // the window manager about one of our windows, and the poll below waits for its effect.
    if (co_await currentTaskIsCancelled()) {
      co_return false;
    }
    makeKeyAndOrderFront(panel);
  }
  ShieldFocusProbe probe{[weak, serial] {
                           auto state = weak.lock();
                           return state && state->panelWithSerial(serial) != nullptr;
                         },
                         [weak, serial] {
                           auto state = weak.lock();
                           return state && isKeyInActiveApp(state->panelWithSerial(serial));
                         }};
  co_return co_await awaitShieldFocus(std::move(probe));
}

}  // namespace

DisplayShieldController::DisplayShieldController() : state_(std::make_shared<State>()) {}

DisplayShieldController::~DisplayShieldController() {
  dismiss();
  // Nothing can be clicking a panel while the controller itself goes away.
  for (auto& panel : state_->retired) {
    delete panel.data();
  }
}

void DisplayShieldController::present(const std::string& appName,
                                      std::function<void()> authenticate,
                                      std::function<void()> returnToDesktop) {
  dismiss();
  ShieldPresentation& presentation = state_->presentation;
  presentation.authenticate = std::move(authenticate);
  presentation.returnToDesktop = std::move(returnToDesktop);
  const QString name = QString::fromStdString(appName);
  presentation.setAppName(name);
  presentation.setMessage(qtx("Confirm it\u2019s you in the system prompt to open %1.").arg(name));
  presentation.setIsAuthenticating(false);

  const bool reduceMotion = systemPrefersReducedMotion();
  for (QScreen* screen : QGuiApplication::screens()) {
    auto* panel = new ShieldPanel(screen, presentation, reduceMotion);
    panel->showOnScreen();
    state_->panels.push_back(panel);
  }
  // Qt holds the activation back until the window is mapped, then asks the window manager.
  if (!state_->panels.empty()) {
    state_->panels.front()->raise();
    state_->panels.front()->activateWindow();
  }
  // The coordinator hides the app next, on another connection: the shield goes out first.
  ShieldWindowSystem::flush();
}

void DisplayShieldController::update(const std::string& message, bool isAuthenticating) {
  state_->presentation.setMessage(QString::fromStdString(message));
  state_->presentation.setIsAuthenticating(isAuthenticating);
}

Task<bool> DisplayShieldController::bringForward() {
  return bringShieldForward(state_);
}

void DisplayShieldController::dismiss() {
  std::erase_if(state_->retired, [](const QPointer<ShieldPanel>& panel) { return panel.isNull(); });
  const bool wasUp = !state_->panels.empty();
  for (ShieldPanel* panel : std::exchange(state_->panels, {})) {
    panel->takeDown();
    panel->deleteLater();
    state_->retired.emplace_back(panel);
  }
  if (wasUp) {
    ShieldWindowSystem::dismissed();
  }
  state_->presentation.authenticate = nullptr;
  state_->presentation.returnToDesktop = nullptr;
}

const std::vector<ShieldPanel*>& DisplayShieldController::panels() const {
  return state_->panels;
}

ShieldPresentation& DisplayShieldController::presentation() const {
  return state_->presentation;
}

}  // namespace quellmar
