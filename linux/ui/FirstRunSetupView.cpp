// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/FirstRunSetupView.h"

#include <QAbstractButton>
#include <QShowEvent>

#include <QApplication>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QShortcut>

#include "text/QtTranslation.h"
#include "ui/AccessibleRole.h"
#include "ui/AppIconTheme.h"
#include "ui/CardFrame.h"
#include "ui/HeadingLabel.h"
#include "ui/ProtectedAppRow.h"
#include "ui/Style.h"
#include "ui/SymbolIcon.h"
#include "ui/SymbolLabel.h"

namespace quellmar::ui {
namespace {

// Passes the view's length explicitly, so the text does not need to end in a NUL.
QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), int(text.size()));
}

// Buttons are not auto-default, so Return reaches only the primary button, which the constructor
// makes the default and also binds to Return and Enter shortcuts.
QPushButton* makeButton(const QString& text, QWidget* parent = nullptr) {
  auto* button = new QPushButton(text, parent);
  button->setAccessibleName(text);
  button->setAutoDefault(false);
  return button;
}

// The caller adds the unparented label to a layout, which takes it over. The empty accessible name
// leaves the picture silent to a screen reader.
QLabel* symbolImage(const QString& symbol, int size, const QColor& tint) {
  auto* label = new QLabel;
  label->setPixmap(bundledSymbolIcon(symbol, tint).pixmap(size, size));
  label->setFixedSize(size, size);
  label->setAccessibleName(QString());
  return label;
}

}  // namespace

// renderStages pairs row i with the step whose integer value is i, so this order has to follow
// SetupStep's. The function-local static is built once, so the titles keep the translation they
// had on the first call.
const std::vector<SetupStage>& setupStages() {
  static const std::vector<SetupStage> stages = {
      {qtx("Welcome"), QStringLiteral("hand.wave")},
      {qtx("Your apps"), QStringLiteral("app.badge.checkmark")},
      {qtx("Your rules"), QStringLiteral("slider.horizontal.3")},
      {qtx("Try it"), QStringLiteral("key")},
      {qtx("Ready"), QStringLiteral("checkmark.shield")},
  };
  return stages;
}

// One entry of the sidebar's stage list.
class StageRow : public QWidget {
 public:
  // The icon column is a fixed 20 px, so titles line up whether a row shows its stage symbol or a
  // checkmark.
  StageRow(const SetupStage& stage, QWidget* parent) : QWidget(parent), stage_(stage) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(10);
    icon_ = new QLabel(this);
    icon_->setFixedWidth(20);
    icon_->setAlignment(Qt::AlignCenter);
    title_ = new QLabel(stage.title, this);
    layout->addWidget(icon_);
    layout->addWidget(title_, 1);
  }

  // For example, with current 2: rows 0 and 1 show a checkmark in the secondary colour and read
  // "completed". Row 2 takes the accent colour, a DemiBold title and reads "current step". Rows 3
  // and 4 keep their own symbol with a plain title.
  void setPosition(int index, int current) {
    current_ = index == current;
    const bool done = index < current;
    const QColor colour = current_ ? accentColour(this) : secondaryColour(this);
    icon_->setPixmap(bundledSymbolIcon(done ? QStringLiteral("checkmark") : stage_.symbol, colour)
                         .pixmap(16, 16));
    QFont font = title_->font();
    font.setWeight(current_ ? QFont::DemiBold : QFont::Normal);
    title_->setFont(font);
    setTextColour(title_, colour);
    // TRANSLATORS: %1 is the name of a step of the setup guide.
    setAccessibleName(current_ ? qtx("%1, current step").arg(stage_.title)
                      : done   ? qtx("%1, completed").arg(stage_.title)
                               : stage_.title);
    // Repaints the row so paintEvent adds or removes the current-step highlight.
    update();
  }

 protected:
  // Only the current row is drawn on: a rounded rectangle of radius 8 in the accent colour at 10%
  // opacity, filling the whole row.
  void paintEvent(QPaintEvent*) override {
    if (!current_) {
      return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = accentColour(this);
    fill.setAlphaF(0.10f);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(path, fill);
  }

 private:
  // A copy of the stage, kept so setPosition can reuse its symbol and title.
  SetupStage stage_;
  bool current_ = false;
  QLabel* icon_;
  QLabel* title_;
};

// A plain button in the rule list: radio symbol, the rule's title and detail. It draws only its
// focus ring; a style sheet would fix the palette of the labels inside at the one of its polish.
class RuleChoice : public QPushButton {
 public:
  // The checked state and radio symbol reflect selected only as built. A click re-renders the
  // whole step, and each choice is rebuilt with the new rule, so nothing is updated in place.
  RuleChoice(AppRelockRule rule, bool selected, QWidget* parent) : QPushButton(parent) {
    setFlat(true);
    setCheckable(true);
    setChecked(selected);
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(qs(title(rule)));
    setAccessibleDescription(qs(detail(rule)));
    // One of four choices: a radio button to a screen reader, not a check box.
    setAccessibleRole(this, QAccessible::RadioButton);
    auto* layout = new QHBoxLayout(this);
    // Four of these fit the guide's default size with the step's texts, without scrolling.
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(12);
    // Selected shows a filled circle in the accent colour, unselected an empty circle in the
    // secondary colour, both at 18 px.
    layout->addWidget(
        symbolImage(selected ? QStringLiteral("largecircle.fill.circle") : QStringLiteral("circle"),
                    18, selected ? accentColour(this) : secondaryColour(this)));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(makeLabel(qs(title(rule)), TextRole::body, false, true, QFont::Medium));
    texts->addWidget(makeLabel(qs(detail(rule)), TextRole::caption, true));
    layout->addLayout(texts, 1);
    // As tall as the wrapped texts need at the width it gets, no taller.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  // Sizes come from the inner layout. The minimum height is the wrapped height at the current
  // width, so the card cannot squeeze a detail text below what it needs.
  QSize sizeHint() const override { return layout()->sizeHint(); }
  QSize minimumSizeHint() const override {
    return {layout()->minimumSize().width(), heightForWidth(width())};
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return layout()->totalHeightForWidth(width); }

 protected:
  // Overriding paintEvent replaces the button's own drawing, so an unfocused choice shows only its
  // child symbol and labels. A focused one gets a 2 px ring at 60% accent opacity, inset 2 px,
  // with radius 6.
  void paintEvent(QPaintEvent*) override {
    if (!hasFocus()) {
      return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor ring = accentColour(this);
    ring.setAlphaF(0.6f);
    p.setPen(QPen(ring, 2));
    p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 6, 6);
  }
};

// Built left to right: the sidebar, a vertical rule, then the main column. Subscriptions that
// queue re-renders follow, and render() fills in the first step before the view is shown.
FirstRunSetupView::FirstRunSetupView(AppLockEnvironment environment, FirstRunActions actions,
                                     QWidget* parent)
    : QWidget(parent), env_(std::move(environment)), actions_(std::move(actions)) {
  setMinimumSize(700, 480);
  setBackgroundRole(QPalette::Window);
  setAutoFillBackground(true);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  // Sidebar
  auto* sidebar = new QWidget(this);
  // The sidebar's Window colour comes from controlBackground. The same lambda is handed to
  // followPalette, so a palette change recolours it.
  sidebar->setFixedWidth(200);
  sidebar->setAutoFillBackground(true);
  const auto paintSidebar = [this, sidebar] {
    QPalette sidebarPalette = sidebar->palette();
    sidebarPalette.setColor(QPalette::Window, controlBackground(this));
    sidebar->setPalette(sidebarPalette);
  };
  paintSidebar();
  followPalette(sidebar, paintSidebar);
  auto* side = new QVBoxLayout(sidebar);
  side->setContentsMargins(24, 24, 24, 24);
  side->setSpacing(24);
  auto* identity = new QVBoxLayout;
  identity->setSpacing(8);
  identity->addWidget(makeAppIconLabel(64));
  identity->addWidget(
      makeLabel(QStringLiteral("Quellmar"), TextRole::title2, false, false, QFont::DemiBold));
  identity->addWidget(
      makeLabel(qtx("A little setup.\nA more private desktop."), TextRole::callout, true));
  side->addLayout(identity);
  auto* stages = new QVBoxLayout;
  stages->setSpacing(8);
  // Rows are stored in setupStages order, which renderStages relies on when it passes each row its
  // index.
  for (const auto& stage : setupStages()) {
    auto* stageRow = new StageRow(stage, sidebar);
    stages->addWidget(stageRow);
    stageRows_.push_back(stageRow);
  }
  side->addLayout(stages);
  side->addStretch(1);
  auto* here = new SymbolLabel(QStringLiteral("desktopcomputer"), qtx("On this computer."),
                               TextRole::caption, sidebar);
  here->useSecondaryColour();
  side->addWidget(here);
  row->addWidget(sidebar);

  auto* rule = new QFrame(this);
  rule->setFrameShape(QFrame::VLine);
  rule->setFrameShadow(QFrame::Plain);
  // The rule's line colour is taken from the palette's Mid role and set again on palette changes.
  setTextColour(rule, palette().color(QPalette::Mid));
  followPalette(rule, [this, rule] { setTextColour(rule, palette().color(QPalette::Mid)); });
  row->addWidget(rule);

  // Main column
  auto* main = new QWidget(this);
  auto* column = new QVBoxLayout(main);
  column->setContentsMargins(28, 28, 28, 28);
  column->setSpacing(0);
  auto* top = new QHBoxLayout;
  stepCounter_ = makeLabel(QString(), TextRole::caption, true, false, QFont::Medium);
  top->addWidget(stepCounter_);
  top->addStretch(1);
  // render sets the link's text on each pass. The accent colour is written into the style sheet
  // string, so styleLeave has to run again when the palette changes.
  leaveGuide_ = makeButton(QString(), main);
  leaveGuide_->setFlat(true);
  leaveGuide_->setCursor(Qt::PointingHandCursor);
  const auto styleLeave = [this] {
    restyleSheet(leaveGuide_, QStringLiteral("QPushButton { border: none; color: %1; padding: 0; }")
                                  .arg(accentColour(this).name()));
  };
  styleLeave();
  followPalette(leaveGuide_, styleLeave);
  // Leaving skips the remaining steps and saves nothing here. In FirstRunRootView, finish marks
  // onboarding completed and switches to the main content.
  connect(leaveGuide_, &QPushButton::clicked, this, [this] {
    if (actions_.finish) {
      actions_.finish();
    }
  });
  top->addWidget(leaveGuide_);
  column->addLayout(top);
  column->addSpacing(24);

  // The content takes the viewport's width and horizontal scrolling is off, so long labels wrap
  // instead of widening the page.
  scroll_ = new QScrollArea(main);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Not a Tab stop of its own: the controls inside are.
  scroll_->setFocusPolicy(Qt::NoFocus);
  column->addWidget(scroll_, 1);
  column->addWidget(new Divider(0, main));
  column->addSpacing(16);

  auto* buttons = new QHBoxLayout;
  // renderButtons shows Back only on the apps and rules steps, so in practice rules goes back to
  // apps and apps goes back to welcome.
  back_ = makeButton(qtx("Back"), main);
  connect(back_, &QPushButton::clicked, this,
          [this] { goTo(step_ == SetupStep::rules ? SetupStep::apps : SetupStep::welcome); });
  // Shown only on the try step; it jumps straight to the ready step.
  later_ = makeButton(qtx("Do This Later"), main);
  connect(later_, &QPushButton::clicked, this, [this] { goTo(SetupStep::ready); });
  // Its text and enabled state are set per step by renderButtons.
  primary_ = makeButton(QString(), main);
  primary_->setDefault(true);
  primary_->setMinimumHeight(32);
  primary_->setMinimumWidth(140);
  stylePrimaryButton(primary_);
  connect(primary_, &QPushButton::clicked, this, &FirstRunSetupView::primaryAction);
  // The primary button is the default one: Return presses it (when it is enabled).
  for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* shortcut = new QShortcut(QKeySequence(key), this);
    // Return and Enter fire only while the focus is inside this view. click() runs primaryAction,
    // which checks the enabled state again.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
      if (primary_->isEnabled() && primary_->isVisible()) {
        primary_->click();
      }
    });
  }
  buttons->addWidget(back_);
  buttons->addWidget(later_);
  buttons->addStretch(1);
  buttons->addWidget(primary_);
  column->addLayout(buttons);
  row->addWidget(main, 1);

  // Any change in any coordinator property queues one re-render. Nothing is rebuilt synchronously
  // inside the coordinator's signal.
  changed_ = env_.coordinator->changed.connect([this](CoordinatorProperty) { scheduleRender(); });
  // The step's symbols and the stage list are drawn in the palette's colours: draw them anew.
  followPalette(this, [this] { scheduleRender(); });
  // An app installed meanwhile gets its icon in the list of chosen apps.
  if (env_.observeAppIcons) {
    iconsChanged_ = env_.observeAppIcons([this] { scheduleRender(); });
  }
  // Content exists before the first show. Focus is placed later, in showEvent.
  render();
}

FirstRunSetupView::~FirstRunSetupView() = default;

// An existing setup means at least one saved app or protection switched on. It switches many
// texts, makes the apps and rules steps read-only, and makes primaryAction skip
// applyFirstRunSetup.
bool FirstRunSetupView::hasExistingSetup() const {
  const auto& configuration = env_.coordinator->configuration();
  return !configuration.apps.empty() || configuration.isEnabled;
}

// The error is cleared so a save failure on the rules step does not follow onto another step.
// Rendering comes first because focusStep reads the new heading and buttons.
void FirstRunSetupView::goTo(SetupStep step) {
  step_ = step;
  setupError_.reset();
  render();
  focusStep();
}

void FirstRunSetupView::focusStep() {
  // The step's main action takes the focus, or, while it cannot be used yet, the first control
  // of the step. The heading is not a Tab stop; the focused control carries it as its
  // description, so a screen reader announces the new step with it.
  QWidget* target = primary_->isEnabled() ? primary_ : nullptr;
  if (!target && scroll_->widget()) {
    for (auto* button : scroll_->widget()->findChildren<QAbstractButton*>()) {
      if (button->isEnabled() && button->isVisibleTo(this)) {
        target = button;
        break;
      }
    }
  }
  // When nothing is enabled, the disabled primary button still takes the announcement and the
  // focus request.
  if (!target) {
    target = primary_;
  }
  // Only one widget should carry the heading as its description, so the previous holder is
  // cleared. That keeps announcingWidget unambiguous.
  for (auto* widget : findChildren<QWidget*>()) {
    if (widget != target && widget->accessibleDescription() == announced_) {
      widget->setAccessibleDescription(QString());
    }
  }
  announced_ = heading_->text();
  target->setAccessibleDescription(announced_);
  target->setFocus(Qt::OtherFocusReason);
}

// Returns the first widget whose description equals the last announced heading. Before the first
// focusStep, announced_ is empty and nothing matches.
QWidget* FirstRunSetupView::announcingWidget() const {
  for (auto* widget : findChildren<QWidget*>()) {
    if (!announced_.isEmpty() && widget->accessibleDescription() == announced_) {
      return widget;
    }
  }
  return nullptr;
}

// Initial focus is placed once, on the first show. Later showings leave the focus where it is.
void FirstRunSetupView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!initialFocusDone_) {
    initialFocusDone_ = true;
    focusStep();
  }
}

// Coalesces updates: three coordinator changes in one event-loop pass cause a single render.
// Queuing also keeps render from running inside the emitter's callback.
void FirstRunSetupView::scheduleRender() {
  if (renderQueued_) {
    return;
  }
  renderQueued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        renderQueued_ = false;
        // Read before render, because render deletes the old content and the focused widget with
        // it. If the step's control had focus, focusStep moves it to the rebuilt one.
        const QWidget* focused = focusWidget();
        const bool stepHadFocus = focused && focused == announcingWidget();
        render();
        if (stepHadFocus) {
          focusStep();
        }
      },
      Qt::QueuedConnection);
}

QString FirstRunSetupView::headingText() const {
  switch (step_) {
    case SetupStep::welcome:
      return qtx("Only you get in.");
    case SetupStep::apps:
      return qtx("Choose what stays private.");
    case SetupStep::rules:
      return qtx("Make it yours.");
    case SetupStep::tryApp:
      return qtx("Try your first protected app.");
    case SetupStep::ready:
      // The ready heading follows the live enabled state, so switching protection on elsewhere
      // changes it on the next render.
      return env_.coordinator->configuration().isEnabled ? qtx("App Lock is on.")
                                                         : qtx("You’re ready.");
  }
  return {};
}

// Each pass rebuilds the whole step, so heading_ and every control in the scroll area are new
// widgets afterwards. The buttons are updated last, from the new state.
void FirstRunSetupView::render() {
  renderStages();
  const int n = static_cast<int>(step_);
  stepCounter_->setText(qtx("Step %1 of 5").arg(n + 1));
  // The leave link appears only before anything is applied. From the try step on, the guide ends
  // through Continue, Do This Later or Finish.
  leaveGuide_->setVisible(step_ == SetupStep::welcome || step_ == SetupStep::apps ||
                          step_ == SetupStep::rules);
  const QString leave = hasExistingSetup() ? qtx("Close Guide") : qtx("Set Up Later");
  leaveGuide_->setText(leave);
  leaveGuide_->setAccessibleName(leave);

  auto* content = new QWidget;
  auto* body = new QVBoxLayout(content);
  body->setContentsMargins(0, 0, 0, 20);
  body->setSpacing(18);
  // Starts from the large-heading role font, then forces a 28-pixel size.
  heading_ = new HeadingLabel(headingText(), content);
  heading_->setFont(fontFor(TextRole::largeHeading, QFont::DemiBold));
  QFont headingFont = heading_->font();
  headingFont.setPixelSize(28);
  heading_->setFont(headingFont);
  body->addWidget(heading_);
  buildStepBody(body);
  // A save error from primaryAction is shown below the step's body until goTo clears it.
  if (setupError_) {
    auto* error = new SymbolLabel(QStringLiteral("exclamationmark.triangle"), *setupError_,
                                  TextRole::body, content);
    error->useDestructiveColour();
    body->addWidget(error);
  }
  body->addStretch(1);
  scroll_->setWidget(content);  // deletes the previous step's content
  renderButtons();
}

void FirstRunSetupView::renderStages() {
  for (std::size_t i = 0; i < stageRows_.size(); ++i) {
    stageRows_[i]->setPosition(static_cast<int>(i), static_cast<int>(step_));
  }
}

void FirstRunSetupView::buildStepBody(QVBoxLayout* body) {
  switch (step_) {
    case SetupStep::welcome:
      buildWelcome(body);
      break;
    case SetupStep::apps:
      buildApps(body);
      break;
    case SetupStep::rules:
      buildRules(body);
      break;
    case SetupStep::tryApp:
      buildTryApp(body);
      break;
    case SetupStep::ready:
      buildReady(body);
      break;
  }
}

void FirstRunSetupView::buildWelcome(QVBoxLayout* body) {
  auto* touch = symbolImage(QStringLiteral("key"), 52, accentColour(this));
  body->addSpacing(8);
  body->addWidget(touch);
  body->addSpacing(8);
  body->addWidget(makeLabel(qtx("Your private apps. Open only for you."), TextRole::title3));
  auto* points = new QVBoxLayout;
  points->setSpacing(14);
  points->setContentsMargins(0, 8, 0, 8);
  // txNoop only marks the texts for translation; qtx(text) translates each one while the step is
  // built.
  const std::pair<const char*, const char*> items[] = {
      {"app.badge.checkmark", txNoop("Choose the apps you want to protect.")},
      {"lock.open", txNoop("Unlock in the system authentication prompt.")},
      {"timer", txNoop("Decide when they lock again.")},
  };
  for (const auto& [symbol, text] : items) {
    auto* label = new SymbolLabel(QString::fromUtf8(symbol), qtx(text), TextRole::callout);
    label->useSecondaryColour();
    points->addWidget(label);
  }
  body->addLayout(points);
  body->addWidget(
      makeLabel(qtx("No account or camera access needed. Quellmar covers app windows; it does "
                    "not encrypt their files. Quitting Quellmar stops protection."),
                TextRole::callout, true));
}

// The list is built from chosen_, not the saved configuration. For an existing setup,
// primaryAction copies the configuration into chosen_ when leaving welcome.
void FirstRunSetupView::buildApps(QVBoxLayout* body) {
  const bool existing = hasExistingSetup();
  const bool on = env_.coordinator->configuration().isEnabled;
  body->addWidget(makeLabel(existing
                                ? (on ? qtx("App Lock is protecting these apps.")
                                      : qtx("These apps are saved. Protection is currently off."))
                                : qtx("Nothing is protected until you enable App Lock."),
                            TextRole::body, true));
  if (!chosen_.empty()) {
    auto* list = new QVBoxLayout;
    list->setSpacing(10);
    for (const auto& app : chosen_) {
      auto* appRow = new QHBoxLayout;
      appRow->setSpacing(10);
      const QIcon icon = env_.appIcon ? env_.appIcon(app.bundleIdentifier) : QIcon();
      // Every row keeps its icon column: an app without an icon of its own shows the generic one.
      auto* image = new QLabel;
      image->setPixmap(appIconPixmap(icon, 28, this));
      image->setFixedSize(28, 28);
      image->setAccessibleName(QString());
      appRow->addWidget(image);
      appRow->addWidget(makeLabel(QString::fromStdString(app.displayName), TextRole::body));
      appRow->addStretch(1);
      list->addLayout(appRow);
    }
    body->addLayout(list);
    // With an existing setup the list is read-only. Otherwise the picker can replace the
    // selection.
    if (existing) {
      body->addWidget(makeLabel(qtx("These are your current apps. Change them in App "
                                    "Lock after finishing this guide."),
                                TextRole::caption, true));
    } else {
      auto* change = makeButton(qtx("Change Selection…"));
      connect(change, &QPushButton::clicked, this, &FirstRunSetupView::chooseApps);
      body->addWidget(change, 0, Qt::AlignLeft);
    }
  } else {
    // With nothing chosen, renderButtons keeps Continue disabled until the picker returns apps.
    auto* choose = makeButton(qtx("Choose Apps…"));
    choose->setMinimumHeight(36);
    choose->setMinimumWidth(160);
    connect(choose, &QPushButton::clicked, this, &FirstRunSetupView::chooseApps);
    body->addWidget(choose, 0, Qt::AlignLeft);
  }
}

// An existing setup lists each saved app with its own saved rule, not rule_. Each entry is a Tab
// stop so keyboard and screen-reader users reach it. The early return means no rule cards are
// built.
void FirstRunSetupView::buildRules(QVBoxLayout* body) {
  if (hasExistingSetup()) {
    body->addWidget(makeLabel(qtx("Your current relock rules"), TextRole::body, true));
    auto* list = new QVBoxLayout;
    list->setSpacing(16);
    for (const auto& app : env_.coordinator->configuration().apps) {
      auto* entry = new QWidget;
      auto* texts = new QVBoxLayout(entry);
      texts->setContentsMargins(0, 0, 0, 0);
      texts->setSpacing(4);
      const QString name = QString::fromStdString(app.displayName);
      texts->addWidget(makeLabel(name, TextRole::body, false, true, QFont::Medium));
      texts->addWidget(makeLabel(qs(title(app.rule)), TextRole::body, true));
      texts->addWidget(makeLabel(qs(detail(app.rule)), TextRole::caption, true));
      // Read as one element.
      entry->setAccessibleName(
          QStringLiteral("%1, %2, %3").arg(name, qs(title(app.rule)), qs(detail(app.rule))));
      entry->setFocusPolicy(Qt::TabFocus);
      list->addWidget(entry);
    }
    body->addLayout(list);
    body->addWidget(makeLabel(qtx("Change a rule beside its app in App Lock. Reviewing "
                                  "this guide keeps your settings unchanged."),
                              TextRole::callout, true));
    return;
  }
  // The tallest step: closer spacing keeps all of it in view at the window's default size.
  body->setSpacing(12);
  body->setContentsMargins(0, 0, 0, 8);
  body->addWidget(makeLabel(qtx("When should your apps lock again?"), TextRole::body, true));
  auto* card = new CardFrame;
  auto* list = new QVBoxLayout(card);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(0);
  // One choice per selectable rule, checked when it equals rule_, with an indented divider between
  // choices but not after the last. A click only records the rule and re-renders; it is saved when
  // Enable App Lock is pressed.
  for (AppRelockRule rule : kSelectableRelockRules) {
    auto* choice = new RuleChoice(rule, rule == rule_, card);
    connect(choice, &QPushButton::clicked, this, [this, rule] {
      rule_ = rule;
      render();
    });
    list->addWidget(choice);
    if (rule != kSelectableRelockRules.back()) {
      list->addWidget(new Divider(40, card));
    }
  }
  body->addWidget(card);
  body->addWidget(
      makeLabel(rule_ == AppRelockRule::never
                    ? qtx("Never keeps apps unlocked after authentication until you lock them "
                          "manually, lock or suspend your computer, or restart the app.")
                    : qtx("You can change this separately for each app later."),
                TextRole::callout, true));
  // nqtx picks the singular or plural text from count: 1 gives "1 app will be protected", 3 gives
  // "3 apps will be protected".
  const std::size_t count = chosen_.size();
  body->addWidget(makeLabel(nqtx("%1 app will be protected. Your system handles "
                                 "authentication; Quellmar does not save your password.",
                                 "%1 apps will be protected. Your system handles "
                                 "authentication; Quellmar does not save your password.",
                                 count)
                                .arg(count),
                            TextRole::body));
}

void FirstRunSetupView::buildTryApp(QVBoxLayout* body) {
  const bool on = env_.coordinator->configuration().isEnabled;
  body->addWidget(
      makeLabel(on ? qtx("Open an app below and authenticate in the system prompt. You should "
                         "return directly to the app you unlocked.")
                   : qtx("Protection is currently off. You can enable it from App Lock after "
                         "finishing this guide."),
                TextRole::body, true));
  // Nothing is protected on GNOME until the Shell extension runs: say so where it is tried.
  if (actions_.makeDesktopExtensionRow) {
    // The factory may return null, and then no row is added.
    if (QWidget* extension = actions_.makeDesktopExtensionRow()) {
      body->addWidget(extension);
    }
  }
  for (const auto& app : chosen_) {
    const QString title = qtx("Open %1").arg(QString::fromStdString(app.displayName));
    // A single '&' would become a keyboard mnemonic, so it is doubled for the visible text. "Tom &
    // Jerry" shows as "Open Tom && Jerry", while the accessible name keeps the single '&'.
    auto* open = makeButton(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")));
    open->setAccessibleName(title);
    // The identifier is copied into the lambda, so the button does not refer to chosen_, which the
    // picker can replace.
    const std::string id = app.bundleIdentifier;
    connect(open, &QPushButton::clicked, this, [this, id] {
      if (actions_.openApp) {
        actions_.openApp(id);
      }
    });
    body->addWidget(open, 0, Qt::AlignLeft);
  }
  body->addWidget(makeLabel(qtx("Cancelling authentication keeps the app locked. You "
                                "can retry or do this later."),
                            TextRole::callout, true));
}

void FirstRunSetupView::buildReady(QVBoxLayout* body) {
  const bool on = env_.coordinator->configuration().isEnabled;
  auto* symbol =
      symbolImage(on ? QStringLiteral("checkmark.shield.fill") : QStringLiteral("shield"), 44,
                  accentColour(this));
  // The object name records which of the two symbols is shown.
  symbol->setObjectName(on ? QStringLiteral("checkmark.shield.fill") : QStringLiteral("shield"));
  body->addWidget(symbol);
  body->addWidget(makeLabel(qtx("Manage your apps and their relock rules from App Lock. "
                                "Use Quellmar\u2019s tray icon to lock all apps at once."),
                            TextRole::body, true));
  // The launch-at-login section is optional. FirstRunRootView supplies it only when its own
  // factory exists, and asks for the compact form.
  if (actions_.makeCompactLaunchAtLogin) {
    if (QWidget* section = actions_.makeCompactLaunchAtLogin()) {
      body->addWidget(section);
    }
  }
  body->addWidget(makeLabel(qtx("Fingerprint works wherever your system\u2019s login offers it."),
                            TextRole::caption, true));
}

// Back shows on apps and rules, Do This Later only on the try step. Continue on apps needs at
// least one chosen app. The rules button needs canEditSettings.
void FirstRunSetupView::renderButtons() {
  back_->setVisible(step_ == SetupStep::apps || step_ == SetupStep::rules);
  later_->setVisible(step_ == SetupStep::tryApp);
  const bool existing = hasExistingSetup();
  QString title;
  bool enabled = true;
  switch (step_) {
    case SetupStep::welcome:
      title = existing ? qtx("Review Setup") : qtx("Get Started");
      break;
    case SetupStep::apps:
      title = qtx("Continue");
      enabled = !chosen_.empty();
      break;
    case SetupStep::rules:
      title = existing ? qtx("Continue") : qtx("Enable App Lock");
      enabled = env_.coordinator->canEditSettings();
      break;
    case SetupStep::tryApp:
      title = qtx("Continue");
      break;
    case SetupStep::ready:
      title = qtx("Finish");
      break;
  }
  primary_->setText(title);
  primary_->setAccessibleName(title);
  primary_->setEnabled(enabled);
}

// Returns early when the button is disabled, since the shortcuts and click() both lead here.
void FirstRunSetupView::primaryAction() {
  if (!primary_->isEnabled()) {
    return;
  }
  const bool existing = hasExistingSetup();
  switch (step_) {
    case SetupStep::welcome:
      // Copies the saved apps and default rule into the guide's own state, so the later steps show
      // the existing setup.
      if (existing) {
        chosen_ = env_.coordinator->configuration().apps;
        rule_ = env_.coordinator->configuration().defaultRule;
      }
      goTo(SetupStep::apps);
      return;
    case SetupStep::apps:
      goTo(SetupStep::rules);
      return;
    case SetupStep::rules:
      if (existing) {
        goTo(SetupStep::tryApp);
        return;
      }
      // Only a new setup is applied, with the chosen apps and rule. On failure the step stays, and
      // render, not goTo, keeps the error visible. The coordinator's message is preferred over the
      // generic text.
      if (env_.coordinator->applyFirstRunSetup(chosen_, rule_)) {
        goTo(SetupStep::tryApp);
      } else {
        const auto& error = env_.coordinator->settingsError();
        setupError_ = error ? QString::fromStdString(*error)
                            : qtx("Setup could not be saved. Try again, or return to "
                                  "App Lock.");
        render();
      }
      return;
    case SetupStep::tryApp:
      goTo(SetupStep::ready);
      return;
    case SetupStep::ready:
      if (actions_.finish) {
        actions_.finish();
      }
      return;
  }
}

// Without a picker nothing happens. The QPointer lets a late picker callback do nothing if this
// view was deleted, for example when the guide restarts. The result replaces chosen_ entirely, and
// render refreshes the list and Continue.
void FirstRunSetupView::chooseApps() {
  if (!env_.presentPicker) {
    return;
  }
  QPointer<FirstRunSetupView> self(this);
  // Every installed app is offered, even ones already protected.
  env_.presentPicker(this, {}, [self](std::vector<ProtectedApp> apps) {
    if (self) {
      self->chosen_ = std::move(apps);
      self->render();
    }
  });
}

}  // namespace quellmar::ui
