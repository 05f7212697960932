// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>
#include <string>

namespace quellmar {
class AppLockCoordinator;
}

namespace quellmar::ui {

// What the menu-bar extra shows, read from the coordinator's published state.
struct QuellmarMenuState {
  std::string status;
  bool isStricterSessionActive = false;
  bool isEnabled = false;       // "on"
  bool hasApps = false;         // the configuration protects at least one app
  bool canEditSettings = true;  // nothing pending, no protection change in flight

  static QuellmarMenuState of(const AppLockCoordinator& coordinator);
  friend bool operator==(const QuellmarMenuState&, const QuellmarMenuState&) = default;
};

// The extra's label: its title is the accessible name, the symbol is what the panel shows.
struct QuellmarMenuLabel {
  QString title;
  QString symbol;  // "lock.shield" or "lock.shield.fill"
};
QuellmarMenuLabel menuLabel(bool isStricterSessionActive);
// The symbol as the panel shows it: Quellmar's own monochrome drawing in the theme's text colour,
// named after the installed symbolic icon (io.quellmar.Quellmar-symbolic and its filled form).
QIcon menuSymbolIcon(const QString& symbol);

struct QuellmarMenuActions {
  std::function<void()> openMainWindow;
  std::function<void()> lockAllNow;
  std::function<void()> startStricterSession;
  std::function<void()> endStricterSession;
  std::function<void(bool)> setProtection;
  std::function<void()> quit;
};

// The menu of the menu-bar extra. Its rows are made once and shown, hidden, enabled or
// relabelled on every update, so an open menu follows the state without being rebuilt.
class QuellmarMenu final : public QObject {
  Q_OBJECT

 public:
  explicit QuellmarMenu(QuellmarMenuActions actions, QObject* parent = nullptr);
  ~QuellmarMenu() override;

  void update(const QuellmarMenuState& state);
  QMenu* menu() { return menu_.get(); }

 private:
  std::unique_ptr<QMenu> menu_;
  QuellmarMenuActions actions_;
  QAction* status_ = nullptr;
  QAction* stricterLine_ = nullptr;
  QAction* open_ = nullptr;
  QAction* lockAll_ = nullptr;
  QAction* endStricter_ = nullptr;
  QAction* startStricter_ = nullptr;
  QAction* turnOff_ = nullptr;
  QAction* turnOn_ = nullptr;
  QAction* quit_ = nullptr;
};

// The menu-bar extra itself: a tray icon (a StatusNotifierItem where the panel hosts them) with
// the label and the menu above.
class QuellmarTrayIcon final : public QObject {
  Q_OBJECT

 public:
  explicit QuellmarTrayIcon(QuellmarMenuActions actions, QObject* parent = nullptr);
  ~QuellmarTrayIcon() override;

  void update(const QuellmarMenuState& state);
  QuellmarMenu& menu() { return menu_; }
  QSystemTrayIcon& icon() { return icon_; }
  const QString& symbol() const { return symbol_; }

 protected:
  // Redraws the icon when the theme's colours change.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QuellmarMenu menu_;
  QSystemTrayIcon icon_;
  QString symbol_;
};

}  // namespace quellmar::ui
