// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/LaunchAtLoginSection.h"

#include <QCheckBox>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

#include "services/LaunchAtLoginDefaults.h"
#include "services/SystemLoginItemService.h"
#include "text/QtTranslation.h"
#include "ui/CheckBoxStyle.h"
#include "ui/Style.h"

namespace quellmar {

namespace {

// Builds a word-wrapped small caption at 0.85 of the inherited point size; for example, 10 pt
// becomes 8.5 pt.
QLabel* caption(const QString& text, QWidget* parent, bool isError = false) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  QFont font = label->font();
  font.setPointSizeF(font.pointSizeF() * 0.85);
  label->setFont(font);
  // Colours the caption from the parent's palette, or the application's palette when there is no
  // parent: destructive for errors, secondary otherwise. `followPalette` reapplies it on palette
  // changes.
  const auto paint = [label, isError] {
    QPalette palette = label->palette();
    const QPalette around =
        label->parentWidget() ? label->parentWidget()->palette() : QGuiApplication::palette();
    palette.setColor(QPalette::WindowText,
                     isError ? ui::destructiveColour(around) : ui::secondaryColour(around));
    label->setPalette(palette);
  };
  paint();
  ui::followPalette(label, paint);
  return label;
}

}  // namespace

// A null controller is replaced by `createLaunchAtLoginController()`. An empty settings callback
// falls back to `SystemLoginItemService::openLoginItemsSettings`.
LaunchAtLoginSection::LaunchAtLoginSection(bool compact, TaskLoop& loop, QWidget* parent,
                                           std::shared_ptr<LaunchAtLoginController> controller,
                                           std::function<void()> openLoginItemsSettings)
    : QWidget(parent),
      compact_(compact),
      loop_(loop),
      controller_(controller ? std::move(controller) : createLaunchAtLoginController()),
      openLoginItemsSettings_(
          openLoginItemsSettings
              ? std::move(openLoginItemsSettings)
              : std::function<void()>(&SystemLoginItemService::openLoginItemsSettings)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);

  QWidget* container = nullptr;
  QVBoxLayout* content = nullptr;
  // The compact form wraps the rows in a rounded card on the base colour, headed by a bold
  // "Startup" label.
  if (compact_) {
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("launchAtLoginCard"));
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    card->setStyleSheet(
        QStringLiteral("#launchAtLoginCard { background-color: palette(base); "
                       "border-radius: 10px; }"));
    content = new QVBoxLayout(card);
    content->setContentsMargins(16, 16, 16, 16);
    content->setSpacing(12);
    auto* headline = new QLabel(qtx("Startup"), card);
    QFont font = headline->font();
    font.setBold(true);
    headline->setFont(font);
    content->addWidget(headline);
    container = card;
  } else {
    // The rows alone: the Settings page puts them in a section of its own style, headed
    // "Startup", like its other sections.
    container = new QWidget(this);
    content = new QVBoxLayout(container);
    content->setContentsMargins(0, 0, 0, 0);
  }
  // No alignment for the whole layout: an aligned item gets only its size hint's width, and a
  // wrapped caption then gets the height of that width, cut off at top and bottom.
  outer->addWidget(container);

  // Every note, the settings button and the error text are added unconditionally; `render()`
  // decides which of them are visible.
  toggle_ = new QCheckBox(qtx("Launch Quellmar at login"), container);
  ui::CheckBoxStyle::apply(toggle_);
  content->addWidget(toggle_);
  content->addWidget(caption(qtx("Reopens Quellmar after you sign in."), container));
  approvalNote_ =
      caption(qtx("Allow Quellmar in your desktop\u2019s autostart settings to finish enabling "
                  "automatic launch."),
              container);
  content->addWidget(approvalNote_);
  unavailableNote_ = caption(qtx("Automatic launch is unavailable from this app location. Install "
                                 "Quellmar with its desktop entry and try again."),
                             container);
  content->addWidget(unavailableNote_);
  settingsButton_ = new QPushButton(qtx("Open Autostart Folder"), container);
  settingsButton_->setFlat(true);
  settingsButton_->setCursor(Qt::PointingHandCursor);
  settingsButton_->setStyleSheet(
      QStringLiteral("QPushButton { color: palette(link); border: none; padding: 0; "
                     "text-align: left; }"));
  content->addWidget(settingsButton_, 0, Qt::AlignLeft);
  errorText_ = caption(QString(), container, true);
  content->addWidget(errorText_);

  // Uses `clicked` rather than `toggled` because `clicked` fires only on user action. The
  // `setChecked` call in `render()` therefore never starts a change.
  connect(toggle_, &QCheckBox::clicked, this, &LaunchAtLoginSection::toggled);
  connect(settingsButton_, &QPushButton::clicked, this, [this] { openLoginItemsSettings_(); });
  // `qobject_cast` skips this without a GUI application. Otherwise the status is re-read whenever
  // the application becomes active, so a change made while it was in the background shows.
  if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(application, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
              if (state == Qt::ApplicationActive) {
                controller_->refreshStatus();
              }
            });
  }
  // Every controller change re-renders. The connection is held in `controllerChanged_` for the
  // section's lifetime.
  controllerChanged_ = controller_->changed.connect([this] { render(); });
  render();
}

// Cancels any change task still running, so it does not continue after the section is gone.
LaunchAtLoginSection::~LaunchAtLoginSection() {
  change_.cancel();
}

void LaunchAtLoginSection::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Re-reads the status each time the section is shown.
  controller_->refreshStatus();
}

void LaunchAtLoginSection::toggled(bool enabled) {
  // Each click spawns a new `setLaunchAtLogin` task on `loop_`, and its handle replaces the
  // previous one in `change_`.
  change_ = spawn(loop_, controller_->setLaunchAtLogin(enabled));
  // The toggle shows what is registered, not what was clicked.
  render();
}

void LaunchAtLoginSection::render() {
  const LoginItemStatus status = controller_->status();
  // `needsApproval` counts as registered, so the box stays checked while the desktop still has to
  // allow it.
  const bool isRegistered =
      status == LoginItemStatus::enabled || status == LoginItemStatus::needsApproval;
  const auto& error = controller_->error();
  toggle_->setChecked(isRegistered);
  // The toggle is locked while a change is in progress and whenever launch at login is
  // unavailable.
  toggle_->setEnabled(!controller_->isChanging() && status != LoginItemStatus::unavailable);
  approvalNote_->setVisible(status == LoginItemStatus::needsApproval);
  unavailableNote_->setVisible(status == LoginItemStatus::unavailable);
  // The settings button appears for pending approval, for unavailability, and whenever the
  // controller reports an error.
  settingsButton_->setVisible(status == LoginItemStatus::needsApproval ||
                              status == LoginItemStatus::unavailable || error.has_value());
  // With no error, the text is cleared and the label hidden, so no stale message remains.
  errorText_->setText(error ? QString::fromStdString(*error) : QString());
  errorText_->setVisible(error.has_value());
}

}  // namespace quellmar
