// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tray/QuellmarMenu.h"

#include <QAction>
#include <QEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <utility>

#include "ui/SymbolIcon.h"

namespace quellmar::ui {

namespace {

// Menu texts treat "&" as a mnemonic marker; a status naming "Tom & Jerry" must show as is.
QString literalMenuText(const std::string& text) {
  // Doubling each ampersand makes the menu draw it literally: "A & B" becomes "A && B" and shows
  // as "A & B".
  return QString::fromStdString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace

// The filled symbol marks an active Lock on Every Return session, and the title, which also
// becomes the tooltip, names it.
QuellmarMenuLabel menuLabel(bool isStricterSessionActive) {
  if (isStricterSessionActive) {
    return {QStringLiteral("Quellmar \u00B7 Lock on Every Return"),
            QStringLiteral("lock.shield.fill")};
  }
  return {QStringLiteral("Quellmar"), QStringLiteral("lock.shield")};
}

QIcon menuSymbolIcon(const QString& symbol) {
  // Any symbol other than the filled one gets the plain icon name.
  const QString name = symbol == QStringLiteral("lock.shield.fill")
                           ? QStringLiteral("io.quellmar.Quellmar-every-return-symbolic")
                           : QStringLiteral("io.quellmar.Quellmar-symbolic");
  return panelSymbolIcon(symbol, name);
}

QuellmarMenu::QuellmarMenu(QuellmarMenuActions actions, QObject* parent)
    : QObject(parent), menu_(std::make_unique<QMenu>()), actions_(std::move(actions)) {
  menu_->setTitle(QStringLiteral("Quellmar"));
  // Appends a row and, when given a member pointer into QuellmarMenuActions, connects its trigger
  // to that callback; the callback is read at trigger time and skipped when empty, so an unset
  // action makes its row do nothing.
  auto add = [this](const QString& text, std::function<void()> QuellmarMenuActions::*slot) {
    QAction* action = menu_->addAction(text);
    if (slot) {
      connect(action, &QAction::triggered, this, [this, slot] {
        if (auto& fn = actions_.*slot) {
          fn();
        }
      });
    }
    return action;
  };
  // The status and Lock on Every Return rows are disabled so they show as information and cannot
  // be chosen.
  status_ = add(QString(), nullptr);
  status_->setEnabled(false);
  stricterLine_ = add(QStringLiteral("Lock on Every Return is on"), nullptr);
  stricterLine_->setEnabled(false);
  menu_->addSeparator();
  open_ = add(QStringLiteral("Open Quellmar"), &QuellmarMenuActions::openMainWindow);
  lockAll_ = add(QStringLiteral("Lock All Apps Now"), &QuellmarMenuActions::lockAllNow);
  endStricter_ = add(QStringLiteral("End Lock on Every Return\u2026"),
                     &QuellmarMenuActions::endStricterSession);
  startStricter_ =
      add(QStringLiteral("Start Lock on Every Return"), &QuellmarMenuActions::startStricterSession);
  // Both protection rows call the one setProtection callback with opposite arguments, so they are
  // connected here instead of through a member pointer.
  turnOff_ = add(QStringLiteral("Turn Off Protection\u2026"), nullptr);
  connect(turnOff_, &QAction::triggered, this, [this] {
    if (actions_.setProtection) {
      actions_.setProtection(false);
    }
  });
  turnOn_ = add(QStringLiteral("Turn On Protection"), nullptr);
  connect(turnOn_, &QAction::triggered, this, [this] {
    if (actions_.setProtection) {
      actions_.setProtection(true);
    }
  });
  menu_->addSeparator();
  quit_ = add(QStringLiteral("Quit Quellmar\u2026"), &QuellmarMenuActions::quit);
  quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  // The default state means protection off with no apps: only Turn On Protection shows, and it
  // stays disabled, as does Lock All Apps Now.
  update(QuellmarMenuState{});
}

QuellmarMenu::~QuellmarMenu() = default;

void QuellmarMenu::update(const QuellmarMenuState& state) {
  const bool on = state.isEnabled;
  const bool stricter = state.isStricterSessionActive;
  status_->setText(literalMenuText(state.status));
  // While protection is on exactly one of Start and End Lock on Every Return shows, and neither
  // while off; Turn Off and Turn On swap the same way. Enabling follows canEditSettings, and
  // starting a session or turning protection on also needs at least one app.
  stricterLine_->setVisible(stricter);
  lockAll_->setEnabled(on);
  endStricter_->setVisible(on && stricter);
  endStricter_->setEnabled(state.canEditSettings);
  startStricter_->setVisible(on && !stricter);
  startStricter_->setEnabled(state.canEditSettings && state.hasApps);
  turnOff_->setVisible(on);
  turnOff_->setEnabled(state.canEditSettings);
  turnOn_->setVisible(!on);
  turnOn_->setEnabled(state.hasApps && state.canEditSettings);
}

QuellmarTrayIcon::QuellmarTrayIcon(QuellmarMenuActions actions, QObject* parent)
    : QObject(parent), menu_(std::move(actions)) {
  // The tray icon shows the QMenu owned by menu_ through its unique_ptr.
  icon_.setContextMenu(menu_.menu());
  // A left click on the tray icon opens the same menu, like a pull-down menu-bar extra.
  connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
    if (why == QSystemTrayIcon::Trigger) {
      // Opens under the icon when the platform reports its geometry, otherwise at the mouse
      // pointer.
      menu_.menu()->popup(icon_.geometry().isValid() ? icon_.geometry().bottomLeft()
                                                     : QCursor::pos());
    }
  });
  // symbol_ starts empty, so this first update always differs from "lock.shield" and sets the
  // icon.
  update(QuellmarMenuState{});
  // Filtering the whole application is what lets palette changes reach eventFilter.
  qApp->installEventFilter(this);
}

QuellmarTrayIcon::~QuellmarTrayIcon() = default;

bool QuellmarTrayIcon::eventFilter(QObject* watched, QEvent* event) {
  if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) {
    // The drawing takes the palette's text colour when painted; setting it again repaints it.
    icon_.setIcon(menuSymbolIcon(symbol_));
  }
  return QObject::eventFilter(watched, event);
}

void QuellmarTrayIcon::update(const QuellmarMenuState& state) {
  menu_.update(state);
  const auto label = menuLabel(state.isStricterSessionActive);
  // The icon is rebuilt only when the symbol changes, while the tooltip is set on every update.
  if (label.symbol != symbol_) {
    symbol_ = label.symbol;
    icon_.setIcon(menuSymbolIcon(symbol_));
  }
  icon_.setToolTip(label.title);
}

}  // namespace quellmar::ui
