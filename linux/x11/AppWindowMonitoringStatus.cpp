// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11/AppWindowMonitoringStatus.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "text/QtTranslation.h"
#include "ui/MonitoringCaption.h"
#include "x11/AppWindowMonitor.h"

namespace quellmar {

namespace {

// Symbols in freedesktop names, with the style's own icons where the theme has none.
QIcon symbol(const QString& name, QStyle::StandardPixmap fallback) {
  // The style's standard icon stands in when the theme has no icon by that name.
  return QIcon::fromTheme(name, QApplication::style()->standardIcon(fallback));
}

}  // namespace

AppWindowMonitoringStatus::AppWindowMonitoringStatus(AppWindowMonitor& monitor,
                                                     bool stricterSession, QWidget* parent)
    : QWidget(parent), monitor_(monitor), stricterSession_(stricterSession) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  // Leading alignment puts the contents at the start edge of the reading direction, left in
  // left-to-right languages, and at the top.
  layout->setAlignment(Qt::AlignLeading | Qt::AlignTop);

  title_ = new QLabel(qtx("Lock when minimizing"), this);
  title_->setObjectName(QStringLiteral("title"));
  QFont calloutFont = title_->font();
  calloutFont.setPointSizeF(calloutFont.pointSizeF() * 0.95);
  calloutFont.setWeight(QFont::Medium);
  title_->setFont(calloutFont);
  layout->addWidget(title_);

  statusRow_ = new QWidget(this);
  auto* row = new QHBoxLayout(statusRow_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  statusIcon_ = new QLabel(statusRow_);
  statusIcon_->setObjectName(QStringLiteral("statusIcon"));
  statusText_ = new QLabel(statusRow_);
  statusText_->setObjectName(QStringLiteral("status"));
  row->addWidget(statusIcon_);
  row->addWidget(statusText_);
  row->addStretch();
  layout->addWidget(statusRow_);

  caption_ = ui::makeMonitoringCaption(this);
  layout->addWidget(caption_);

  button_ = new QPushButton(qtx("Check Again"), this);
  button_->setObjectName(QStringLiteral("action"));
  layout->addWidget(button_, 0, Qt::AlignLeading);
  // The button only reruns the trust check; any change comes back through isTrustedChanged and
  // refreshes this view.
  connect(button_, &QPushButton::clicked, this, [this] { monitor_.requestAccessibilityAccess(); });

  // Either property change redraws the view, so it follows the monitor without polling.
  connect(&monitor_, &AppWindowMonitor::isTrustedChanged, this, [this] { refresh(); });
  connect(&monitor_, &AppWindowMonitor::registrationFailedChanged, this, [this] { refresh(); });
  refresh();
}

void AppWindowMonitoringStatus::setStricterSession(bool stricterSession) {
  stricterSession_ = stricterSession;
  refresh();
}

void AppWindowMonitoringStatus::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Checking on each show catches a window manager started or stopped while the view was hidden;
  // when trust changes, refresh also runs through the signal, which does no harm.
  monitor_.refreshTrust();
  refresh();
}

void AppWindowMonitoringStatus::refresh() {
  const bool trusted = monitor_.isTrusted();
  // Untrusted shows the title, the explanation and Check Again; trusted swaps them for the status
  // row and the relock caption.
  title_->setVisible(!trusted);
  button_->setVisible(!trusted);
  statusRow_->setVisible(trusted);
  if (!trusted) {
    // No status icon applies while untrusted, so its name is cleared.
    statusIconName_.clear();
    caption_->setText(
        qtx("Minimizing can keep an app active. Quellmar detects window-minimize events through "
            "the window manager, and no running window manager reports them."));
    return;
  }
  const bool failed = monitor_.registrationFailed();
  // "exclamationmark.circle" and "checkmark.circle" in freedesktop names.
  statusIconName_ = failed ? QStringLiteral("dialog-warning") : QStringLiteral("emblem-ok");
  const QIcon icon = failed ? symbol(statusIconName_, QStyle::SP_MessageBoxWarning)
                            : symbol(statusIconName_, QStyle::SP_DialogApplyButton);
  // The icon matches the text's line height so it sits level with the label: a 17-pixel line gives
  // a 17 × 17 pixmap.
  const int size = statusText_->fontMetrics().height();
  statusIcon_->setPixmap(icon.pixmap(size, size));
  // Screen readers get the icon's meaning from this name, since the icon itself is only a picture.
  statusIcon_->setAccessibleName(failed ? qtx("Warning") : qtx("Enabled"));
  statusText_->setText(failed ? qtx("Window events unavailable for some apps")
                              : qtx("Minimize detection enabled"));
  // The caption depends on whether a stricter session runs, which is why setStricterSession
  // refreshes.
  caption_->setText(ui::minimizeRelockCaption(stricterSession_));
}

}  // namespace quellmar
