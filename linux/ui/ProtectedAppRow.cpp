// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ProtectedAppRow.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

#include "text/QtTranslation.h"
#include "ui/Style.h"
#include "ui/SymbolIcon.h"

namespace quellmar::ui {

QPixmap appIconPixmap(const QIcon& icon, int size, const QWidget* context) {
  // An icon the theme named but cannot draw (yet) counts as none.
  if (const QPixmap pixmap = icon.isNull() ? QPixmap() : icon.pixmap(size, size);
      !pixmap.isNull()) {
    return pixmap;
  }
  return bundledSymbolIcon(QStringLiteral("app"), secondaryColour(context)).pixmap(size, size);
}

int relockMenuIndex(AppRelockRule rule) {
  for (std::size_t i = 0; i < kSelectableRelockRules.size(); ++i) {
    if (kSelectableRelockRules[i] == rule) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

namespace {
constexpr int kRuleMenuWidth = 190;
// Room for the frame and the drop-down arrow beside the text.
constexpr int kRuleMenuChrome = 44;
}  // namespace

ProtectedAppRowView::ProtectedAppRowView(TaskLoop& loop, std::function<double()> uptime,
                                         QWidget* parent)
    : QWidget(parent),
      icon_(new QLabel(this)),
      name_(makeLabel(QString(), TextRole::body, false, false, QFont::Medium)),
      access_(new AppAccessLabel(loop, std::move(uptime), this)),
      neverLocked_(makeLabel(QString(), TextRole::caption, true)),
      ruleMenu_(new QComboBox(this)),
      options_(new QToolButton(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(12);

  icon_->setFixedSize(32, 32);
  icon_->setAccessibleName(QString());
  icon_->setAccessibleDescription(QString());
  layout->addWidget(icon_);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  name_->setParent(this);
  name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  texts->addWidget(name_);
  texts->addWidget(access_);
  neverLocked_->setParent(this);
  neverLocked_->setVisible(false);
  texts->addWidget(neverLocked_);
  layout->addLayout(texts, 1);
  layout->addSpacing(8);

  for (AppRelockRule rule : kSelectableRelockRules) {
    ruleMenu_->addItem(QString::fromUtf8(title(rule).data(), int(title(rule).size())));
  }
  ruleMenu_->setFixedWidth(kRuleMenuWidth);
  // Screen readers on Linux read a pop-up menu's current choice, not its accessible name; a label
  // naming it (a "Relock" label with no room on screen, beside it) is what they announce.
  ruleLabel_ = new QLabel(qtx("Relock"), this);
  ruleLabel_->setFixedSize(0, 0);
  ruleLabel_->setBuddy(ruleMenu_);
  layout->addWidget(ruleLabel_);
  connect(ruleMenu_, &QComboBox::activated, this, [this](int index) {
    if (index >= 0 && index < int(kSelectableRelockRules.size()) && row_.changeRule) {
      row_.changeRule(kSelectableRelockRules[std::size_t(index)]);
    }
  });
  layout->addWidget(ruleMenu_);

  const auto paintOptions = [this] {
    options_->setIcon(symbolIcon(QStringLiteral("ellipsis"), secondaryColour(this)));
  };
  paintOptions();
  followPalette(options_, paintOptions);
  options_->setAutoRaise(true);
  options_->setPopupMode(QToolButton::InstantPopup);
  options_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
  auto* menu = new QMenu(options_);
  openAction_ = menu->addAction(QString());
  menu->addSeparator();
  removeAction_ = menu->addAction(qtx("Remove Protection…"));
  // Destructive: drawn in the warning colour where the style allows it.
  removeAction_->setProperty("destructive", true);
  connect(openAction_, &QAction::triggered, this, [this] {
    if (row_.open) {
      row_.open();
    }
  });
  connect(removeAction_, &QAction::triggered, this, [this] {
    if (row_.remove) {
      row_.remove();
    }
  });
  options_->setMenu(menu);
  layout->addWidget(options_);
}

void ProtectedAppRowView::setRow(ProtectedAppRow row) {
  row_ = std::move(row);
  const QString name = QString::fromStdString(row_.app.displayName);
  icon_->setPixmap(appIconPixmap(row_.icon, 32, this));
  name_->setText(name);
  access_->setState(row_.access);
  access_->setVisible(!row_.neverLockedNote);
  neverLocked_->setText(row_.neverLockedNote.value_or(QString()));
  neverLocked_->setVisible(row_.neverLockedNote.has_value());

  {
    const QSignalBlocker block(ruleMenu_);
    const int index = relockMenuIndex(row_.app.rule);
    ruleMenu_->setCurrentIndex(index);
    if (index < 0) {
      // Nothing of the four is marked; the face still says which rule is saved.
      const QString legacy =
          QString::fromUtf8(title(row_.app.rule).data(), int(title(row_.app.rule).size()));
      ruleMenu_->setPlaceholderText(legacy);
      // The legacy title is longer than any choice; the menu grows so that it is read whole.
      ruleMenu_->setFixedWidth(std::max(
          kRuleMenuWidth, ruleMenu_->fontMetrics().horizontalAdvance(legacy) + kRuleMenuChrome));
    } else {
      ruleMenu_->setFixedWidth(kRuleMenuWidth);
    }
  }
  ruleMenu_->setEnabled(row_.canEdit && !row_.rulesPaused);
  ruleMenu_->setAccessibleName(qtx("Saved relock rule for %1").arg(name));
  ruleLabel_->setAccessibleName(ruleMenu_->accessibleName());
  ruleMenu_->setToolTip(row_.rulesPaused
                            ? qtx("Your saved rule is paused during Lock on Every Return.")
                            : qtx("Choose when this app locks again."));

  const QString optionsLabel = qtx("Options for %1").arg(name);
  options_->setEnabled(row_.canEdit);
  options_->setToolTip(optionsLabel);
  options_->setAccessibleName(optionsLabel);
  openAction_->setText(
      qtx("Open %1").arg(QString(name).replace(QLatin1Char('&'), QStringLiteral("&&"))));
}

}  // namespace quellmar::ui
