// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/QuellmarAppDelegate.h"

#include <utility>

#include "services/QuellmarRuntime.h"
#include "ui/AppIconTheme.h"

namespace quellmar {

QuellmarAppDelegate::QuellmarAppDelegate(std::function<void()> terminate)
    : terminate_(std::move(terminate)) {}

void QuellmarAppDelegate::applicationDidFinishLaunching() {
  ui::AppIconThemeController::shared().start();
}

QuellmarAppDelegate::TerminateReply QuellmarAppDelegate::requestQuit() {
  auto runtime = runtime_.lock();
  if (!runtime || !runtime->coordinator().configuration().isEnabled) {
    terminate_();
    return TerminateReply::now;
  }
  if (quitInProgress_) {
    return TerminateReply::cancel;
  }
  quitInProgress_ = true;
  spawn(runtime->loop(), quitFlow(weak_from_this(), runtime->coordinator().prepareToQuit()));
  return TerminateReply::later;
}

Task<void> QuellmarAppDelegate::quitFlow(std::weak_ptr<QuellmarAppDelegate> weak, Task<bool> ask) {
  const bool mayQuit = co_await std::move(ask);
  auto self = weak.lock();
  if (!self) {
    co_return;
  }
  // Nothing is undone on the way out: protection ends because the process ends, and where the
  // desktop's own part would outlive it, that part is told so first. A second request meanwhile
  // is refused as while the prompt is up.
  if (mayQuit) {
    if (auto before = self->beforeAuthenticatedQuit_) {
      self.reset();
      co_await before();
      self = weak.lock();
      if (!self) {
        co_return;
      }
    }
    self->quitInProgress_ = false;
    self->terminate_();
    co_return;
  }
  self->quitInProgress_ = false;
  auto runtime = self->runtime_.lock();
  if (runtime && self->explainRefusedQuit_) {
    if (const auto& problem = runtime->coordinator().authenticationProblem()) {
      self->explainRefusedQuit_(*problem);
    }
  }
}

}  // namespace quellmar
