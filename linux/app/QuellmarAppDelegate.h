// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "tasks/Task.h"

namespace quellmar {

class QuellmarRuntime;

// Guards quitting. Every way a person quits (the menu's "Quit Quellmar…", Ctrl+Q in the main
// window) comes here; while protection is on, quitting needs the owner's authentication. A
// second request while one waits is refused without a second prompt.
class QuellmarAppDelegate final : public std::enable_shared_from_this<QuellmarAppDelegate> {
 public:
  enum class TerminateReply { now, cancel, later };

  // `terminate` ends the application (QCoreApplication::quit in the program).
  explicit QuellmarAppDelegate(std::function<void()> terminate);

  // Starts the application icon theme; nothing else happens at launch.
  void applicationDidFinishLaunching();
  // Set once the main window content is shown; none until then.
  void setRuntime(std::weak_ptr<QuellmarRuntime> runtime) { runtime_ = std::move(runtime); }

  // Asks to quit. `now` has already called terminate; `later` will call it if authentication
  // succeeds; `cancel` means another quit request is waiting.
  TerminateReply requestQuit();
  bool isQuitInProgress() const { return quitInProgress_; }
  // Told why, when quitting was refused because nobody could be asked for authentication; a
  // refusal by the owner needs no explanation.
  void setExplainRefusedQuit(std::function<void(const std::string&)> explain) {
    explainRefusedQuit_ = std::move(explain);
  }
  // Awaited after the owner authenticated the quit, before terminate: the desktop's own
  // enforcement is told that this quit ends protection (DesktopBackend::standDownForQuit). It
  // quits whatever the answer: without one the desktop's part stays closed.
  void setBeforeAuthenticatedQuit(std::function<Task<bool>()> before) {
    beforeAuthenticatedQuit_ = std::move(before);
  }

 private:
  static Task<void> quitFlow(std::weak_ptr<QuellmarAppDelegate> weak, Task<bool> ask);

  std::function<void()> terminate_;
  std::function<void(const std::string&)> explainRefusedQuit_;
  std::function<Task<bool>()> beforeAuthenticatedQuit_;
  std::weak_ptr<QuellmarRuntime> runtime_;
  bool quitInProgress_ = false;
};

}  // namespace quellmar
