// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/FirstRunRootView.h"

#include <QVBoxLayout>

#include "text/QtTranslation.h"
#include "ui/ContentView.h"
#include "ui/FirstRunFlag.h"
#include "ui/FirstRunSetupView.h"
#include "ui/ShowSetupNotifier.h"

namespace quellmar::ui {

FirstRunRootView::FirstRunRootView(MainWindowBindings& bindings, QWidget* parent)
    : QWidget(parent), bindings_(bindings), stack_(new QStackedLayout(this)) {
  setMinimumSize(700, 480);
  const bool hasError = bindings_.configurationError && bindings_.configurationError();
  const auto& configuration = bindings_.appLock.coordinator->configuration();
  // Shown by itself only to someone who has never set anything up.
  setShowSetup(!hasError && !isOnboardingCompleted() && configuration.apps.empty() &&
               !configuration.isEnabled);
  connect(&bindings_, &MainWindowBindings::changed, this, &FirstRunRootView::runtimeChanged);
  connect(&ShowSetupNotifier::instance(), &ShowSetupNotifier::showSetup, this, [this] {
    if (bindings_.configurationError && bindings_.configurationError()) {
      return;
    }
    // A guide shown again starts afresh.
    if (guide_) {
      guide_->deleteLater();
      guide_ = nullptr;
    }
    setShowSetup(true);
  });
}

void FirstRunRootView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  runtimeChanged();
}

void FirstRunRootView::setShowSetup(bool show) {
  showSetup_ = show;
  if (show) {
    if (content_) {
      content_->deleteLater();
      content_ = nullptr;
    }
    if (!guide_) {
      FirstRunActions actions;
      actions.openApp = bindings_.openApp;
      actions.finish = [this] { finish(); };
      if (bindings_.makeLaunchAtLoginSection) {
        actions.makeCompactLaunchAtLogin = [this] {
          return bindings_.makeLaunchAtLoginSection(true);
        };
      }
      actions.makeDesktopExtensionRow = bindings_.makeDesktopExtensionRow;
      guide_ = new FirstRunSetupView(bindings_.appLock, std::move(actions), this);
      stack_->addWidget(guide_);
    }
    stack_->setCurrentWidget(guide_);
  } else {
    if (guide_) {
      guide_->deleteLater();
      guide_ = nullptr;
    }
    if (!content_) {
      // Fresh view state each time: App Lock page, no sheet.
      content_ = new ContentView(bindings_, this);
      stack_->addWidget(content_);
    }
    stack_->setCurrentWidget(content_);
  }
}

void FirstRunRootView::finish() {
  setOnboardingCompleted();
  // Not from inside the guide's own button handler: the guide is deleted on the way.
  QMetaObject::invokeMethod(
      this, [this] { setShowSetup(false); }, Qt::QueuedConnection);
}

void FirstRunRootView::runtimeChanged() {
  if (showSetup_ && bindings_.settingsRequested && bindings_.settingsRequested()) {
    // The Settings page is shown (and the request cleared) by the main content.
    setShowSetup(false);
  }
  presentOperationError();
}

void FirstRunRootView::presentOperationError() {
  const auto error = bindings_.operationError ? bindings_.operationError() : std::nullopt;
  if (!error) {
    if (alert_) {
      alert_->close();
    }
    return;
  }
  if (alert_) {
    alert_->setInformativeText(QString::fromStdString(*error));
    return;
  }
  // Window managers do not always draw dialog titles, so the title also heads the alert's body.
  auto* alert = new QMessageBox(QMessageBox::Warning, qtx("Couldn’t open app"),
                                qtx("Couldn’t open app"), QMessageBox::Ok, this);
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->setAccessibleName(qtx("Couldn’t open app"));
  alert->setInformativeText(QString::fromStdString(*error));
  // However it is dismissed (OK, Escape, closing), the error is cleared.
  connect(alert, &QDialog::finished, this, [this] {
    if (bindings_.clearOperationError) {
      bindings_.clearOperationError();
    }
  });
  alert_ = alert;
  alert->setWindowModality(Qt::WindowModal);
  alert->open();
}

MainWindow::MainWindow(MainWindowBindings& bindings, QWidget* parent)
    : QWidget(parent), root_(new FirstRunRootView(bindings, this)) {
  setWindowTitle(QStringLiteral("Quellmar"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(root_);
  setMinimumSize(700, 480);
  resize(760, 520);
}

}  // namespace quellmar::ui
