// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/MonitoringCaption.h"

#include <QLabel>

#include "text/QtTranslation.h"

namespace quellmar::ui {

// A wrapping label at 85% of its inherited point size (10 points gives 8.5), drawn in the
// palette's placeholder-text role so its grey follows the theme.
QLabel* makeMonitoringCaption(QWidget* parent) {
  auto* caption = new QLabel(parent);
  caption->setObjectName(QStringLiteral("caption"));
  caption->setWordWrap(true);
  QFont font = caption->font();
  font.setPointSizeF(font.pointSizeF() * 0.85);
  caption->setFont(font);
  caption->setForegroundRole(QPalette::PlaceholderText);
  return caption;
}

// The stricter session relocks every app on minimize; otherwise timed and Never rules keep their
// own behaviour.
QString minimizeRelockCaption(bool stricterSession) {
  return stricterSession
             ? qtx("Lock on Every Return also relocks on minimize, including apps with saved timed "
                   "or Never rules.")
             : qtx("When you leave also locks an app when you minimize a window. Timed rules and "
                   "Never keep their own behavior.");
}

}  // namespace quellmar::ui
