// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <cstdint>

namespace quellmar {

class AppShieldView;
class ShieldPresentation;

// One shield window: borderless, opaque, covering one screen, out of the taskbar and pager, on
// every virtual desktop. It is an ordinary managed window (no override-redirect, no grab), so an
// authentication dialog that opens after it comes up above it and takes input; full-screen
// keeps it above docks and panels while it has focus.
class ShieldPanel final : public QWidget {
  Q_OBJECT
 public:
  ShieldPanel(QScreen* screen, ShieldPresentation& presentation, bool reduceMotion);

  // Shows the panel full-screen on its screen.
  void showOnScreen();
  // Hides and closes the panel for good; only then does it accept being closed.
  void takeDown();

  // The screen's frame when the panel was made.
  QRect screenFrame() const { return frame_; }
  // Tells this panel apart from any later one, even one at the same address.
  std::uint64_t serial() const { return serial_; }
  AppShieldView* view() const { return view_; }

 protected:
  // The window manager's close button or shortcut must not take the shield down under a
  // locked app: only the controller does that.
  void closeEvent(QCloseEvent* event) override;

 private:
  QPointer<QScreen> screen_;
  QRect frame_;
  std::uint64_t serial_;
  AppShieldView* view_;
  bool closing_ = false;
};

}  // namespace quellmar
