// SPDX-License-Identifier: GPL-3.0-or-later
#include "kwin/KWinMonitoringStatus.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

#include "kwin/KWinBridge.h"
#include "kwin/KWinEnforcement.h"
#include "text/QtTranslation.h"
#include "ui/MonitoringCaption.h"

namespace quellmar {

// Builds a row of icon and wrapping text above a caption, then follows the bridge's
// connectionChanged signal, so that every change in the script's connection redraws the panel; the
// first refresh fills it before any signal arrives.
KWinMonitoringStatus::KWinMonitoringStatus(KWinBridge& bridge, bool stricterSession,
                                           QWidget* parent)
    : QWidget(parent), bridge_(bridge), stricterSession_(stricterSession) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  layout->setAlignment(Qt::AlignLeading | Qt::AlignTop);

  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  statusIcon_ = new QLabel(this);
  statusIcon_->setObjectName(QStringLiteral("statusIcon"));
  statusText_ = new QLabel(this);
  statusText_->setObjectName(QStringLiteral("status"));
  statusText_->setWordWrap(true);
  row->addWidget(statusIcon_);
  // The stretch of 1 gives the text all the spare width, so a long status wraps while the icon
  // keeps its size.
  row->addWidget(statusText_, 1);
  layout->addLayout(row);

  caption_ = ui::makeMonitoringCaption(this);
  layout->addWidget(caption_);

  // Status, caption and icon are all derived again from kwinEnforcement on each change, so the
  // three lines never disagree with one another.
  following_ = bridge_.connectionChanged.connect([this] { refresh(); });
  refresh();
}

QString KWinMonitoringStatus::statusText() const {
  return statusText_->text();
}

QString KWinMonitoringStatus::caption() const {
  return caption_->text();
}

// Each of the four states sets both texts. Only `enforcing` gets the ok icon; the other three all
// get the warning icon. For example, a script that is connected but has acknowledged generation 0
// shows "Waiting for Quellmar’s KWin script" with a warning icon.
void KWinMonitoringStatus::refresh() {
  const KWinEnforcement enforcement = kwinEnforcement(bridge_);
  const bool enforcing = enforcement == KWinEnforcement::enforcing;
  switch (enforcement) {
    case KWinEnforcement::noKWin:
      statusText_->setText(qtx("KWin is not running"));
      caption_->setText(
          qtx("Quellmar hides and covers apps in Plasma through KWin. Until KWin "
              "runs again, no app is hidden or covered."));
      break;
    case KWinEnforcement::noScript:
      statusText_->setText(qtx("Quellmar’s KWin script is not running"));
      caption_->setText(
          qtx("Without its script in KWin, Quellmar cannot hide or cover apps. "
              "Quellmar loads it again while KWin runs; if this stays, check that "
              "KWin allows scripts."));
      break;
    case KWinEnforcement::awaitingList:
      statusText_->setText(qtx("Waiting for Quellmar’s KWin script"));
      caption_->setText(
          qtx("The script is running but has not yet confirmed which apps are "
              "locked. Until it does, it minimizes nothing."));
      break;
    case KWinEnforcement::enforcing:
      statusText_->setText(qtx("KWin keeps locked apps minimized"));
      // This caption depends on stricterSession_, which is fixed at construction, so a later
      // refresh never changes which caption is shown.
      caption_->setText(ui::minimizeRelockCaption(stricterSession_));
      break;
  }
  // "checkmark.circle" and "exclamationmark.circle" in freedesktop names.
  statusIconName_ = enforcing ? QStringLiteral("emblem-ok") : QStringLiteral("dialog-warning");
  // The theme's icon comes first; the style's standard icon stands in when the theme has none
  // under that name.
  const QIcon icon = QIcon::fromTheme(
      statusIconName_,
      QApplication::style()->standardIcon(enforcing ? QStyle::SP_DialogApplyButton
                                                    : QStyle::SP_MessageBoxWarning));
  // The pixmap is one line of status text high, so the icon scales with the label's font.
  const int size = statusText_->fontMetrics().height();
  statusIcon_->setPixmap(icon.pixmap(size, size));
  // Screen readers get a word for the icon, since the pixmap alone carries no text.
  statusIcon_->setAccessibleName(enforcing ? qtx("Enabled") : qtx("Warning"));
}

}  // namespace quellmar
