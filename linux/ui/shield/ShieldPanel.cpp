// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/shield/ShieldPanel.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "services/shield/ShieldWindowSystem.h"
#include "ui/shield/AppShieldView.h"
#include "ui/shield/ShieldStyle.h"

namespace quellmar {
namespace {
// Each panel takes the next value, so serials within a run are distinct and 0 is never handed out.
std::uint64_t nextSerial = 1;
}

// The frame is captured at construction; a null screen gives an empty QRect.
ShieldPanel::ShieldPanel(QScreen* screen, ShieldPresentation& presentation, bool reduceMotion)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      screen_(screen),
      frame_(screen ? screen->geometry() : QRect()),
      serial_(nextSerial++),
      view_(new AppShieldView(presentation, reduceMotion, this)) {
  setObjectName(QStringLiteral("shieldPanel"));
  setWindowTitle(QStringLiteral("Quellmar"));
  // Closing a panel must never look like the last window closing to the application.
  setAttribute(Qt::WA_QuitOnClose, false);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, shieldstyle::background());
  setPalette(palette);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
}

void ShieldPanel::showOnScreen() {
  if (screen_) {
    // screen_ is a QPointer, so if that screen has gone away it is null here and only the stored
    // frame is applied.
    setScreen(screen_);
  }
  setGeometry(frame_);
  // winId() creates the native window before it is shown, so the window-system preparation is
  // applied before the panel first appears.
  ShieldWindowSystem::prepareShieldWindow(winId(), shieldstyle::background());
  showFullScreen();
}

void ShieldPanel::takeDown() {
  // Set first, so the close() below gets past closeEvent; any other close request is ignored.
  closing_ = true;
  hide();
  close();
}

void ShieldPanel::closeEvent(QCloseEvent* event) {
  if (closing_) {
    event->accept();
  } else {
    // The window stays open and the shield stays up.
    event->ignore();
  }
}

}  // namespace quellmar
