// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>
#include <vector>

#include "util/Signal.h"

#include "ui/MainWindowBindings.h"

class QLabel;

namespace quellmar {

class QuellmarRuntime;
namespace ui {
class FirstRunRootView;
}

// The main window "Quellmar": one window, opened again or raised by every command that shows it.
// Its menu bar carries File → "Quit Quellmar…" (Ctrl+Q), Edit → "Settings…" (Ctrl+,) and
// Help → "Show Setup…", "About Quellmar".
// Closing it only hides it; protection goes on from the tray.
class MainWindow final : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr int kDefaultWidth = 760;
  static constexpr int kDefaultHeight = 520;
  static constexpr const char* kCompactLayoutKey = "quellmar.compactWindowLayoutVersion";

  MainWindow(std::shared_ptr<QuellmarRuntime> runtime, std::function<void()> quit);
  ~MainWindow() override;

  // Opens (or raises) the window and activates the application.
  void showAndActivate();
  // "Settings…": asks for the Settings page, then shows the window.
  void showSettings();
  // "About Quellmar": shows the window on its About page.
  void showAbout();
  // "Show Setup…": shows the window, then posts the in-process show-setup notice.
  void showSetup();

  // The one-time sizing that brings an over- or undersized window into 700…760 × 480…520; runs
  // once per user, recorded under kCompactLayoutKey, and waits while the window is full screen.
  static QSize compactContentSize(QSize content);

  // The one-line notice shown the first time the window is closed while protection is on: where
  // to find Quellmar again.
  static QString backgroundNotice(bool gnomeShell, bool trayAvailable);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void applyCompactLayoutOnce();

  void hostContent();
  // The notice above everything while this session cannot be protected; it follows the runtime.
  void showSessionNotice();

  std::shared_ptr<QuellmarRuntime> runtime_;
  ui::MainWindowBindings bindings_;
  std::function<void()> quit_;
  std::vector<Connection> connections_;
  bool backgroundNoticeShown_ = false;
  ui::FirstRunRootView* root_ = nullptr;
  QLabel* sessionNotice_ = nullptr;
};

}  // namespace quellmar
