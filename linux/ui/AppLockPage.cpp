// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/AppLockPage.h"

#include <QHBoxLayout>
#include <QMetaObject>
#include <QShowEvent>

#include "tasks/Task.h"
#include "text/QtTranslation.h"
#include "ui/BusyIndicator.h"
#include "ui/CardFrame.h"
#include "ui/ProtectedAppRow.h"
#include "ui/SegmentedControl.h"
#include "ui/Style.h"
#include "ui/SymbolIcon.h"
#include "ui/SymbolLabel.h"
#include "ui/ToggleSwitch.h"

namespace quellmar::ui {
namespace {

QString qs(std::string_view text) {
  // Uses the explicit size, so the view needs no terminating null and may contain embedded nulls.
  return QString::fromUtf8(text.data(), int(text.size()));
}

QPushButton* makeButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setAccessibleName(text);
  // Turned off so a focused button in a dialog does not become the default button that Enter
  // presses.
  button->setAutoDefault(false);
  return button;
}

void fillRuleMenu(QComboBox* menu) {
  // Menu rows follow kSelectableRelockRules in order. Row i therefore stands for
  // kSelectableRelockRules[i], which the activated handler and relockMenuIndex lookups rely on.
  for (AppRelockRule rule : kSelectableRelockRules) {
    menu->addItem(qs(title(rule)));
  }
}

}  // namespace

// Builds the whole widget tree once, then subscribes to change sources, then draws. After this,
// only visibility, text and the row list change.
AppLockPage::AppLockPage(AppLockEnvironment environment, AppLockActions actions, QWidget* parent)
    : QScrollArea(parent), env_(std::move(environment)), actions_(std::move(actions)) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setAccessibleName(qtx("App Lock"));
  setWindowTitle(qtx("App Lock"));
  // Not a Tab stop of its own: the controls inside are.
  setFocusPolicy(Qt::NoFocus);
  setBackgroundRole(QPalette::Window);

  auto* canvas = new QWidget;
  canvas->setBackgroundRole(QPalette::Window);
  canvas->setAutoFillBackground(true);
  auto* outer = new QHBoxLayout(canvas);
  outer->setContentsMargins(24, 24, 24, 24);
  auto* content = new QWidget(canvas);
  // Caps the readable column at 680 pixels; wider windows leave the extra space to the trailing
  // stretch.
  content->setMaximumWidth(680);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(20);
  // The column takes the width up to its maximum; what is left stays on the trailing side.
  outer->addWidget(content, 10);
  outer->addStretch(1);

  buildHeader(column);
  buildWarnings(column);

  tabSwitch_ = new SegmentedControl(qtx("App Lock options"),
                                    {qtx("Protected Apps"), qtx("Behavior")}, content);
  // Index 1 means Behavior and every other index means Protected Apps. This handler is the only
  // place tab_ changes, so setTab also goes through it. It redraws at once rather than queueing,
  // because the user caused it.
  connect(tabSwitch_, &SegmentedControl::currentIndexChanged, this, [this](int index) {
    tab_ = index == 1 ? AppLockTab::behavior : AppLockTab::protectedApps;
    refresh();
  });
  column->addWidget(tabSwitch_);

  // The order of these calls fixes the page from top to bottom: header, warnings, tab switch,
  // card, then both tab bodies.
  buildCard(column);
  buildProtectedAppsTab(column);
  buildBehaviorTab(column);
  column->addStretch(1);
  setWidget(canvas);

  // Each subscription is kept in a member Connection, so the callbacks stay registered only for
  // the page's lifetime.
  changed_ = env_.coordinator->changed.connect([this](CoordinatorProperty) { scheduleRefresh(); });
  // The notice follows the window monitor too, which changes without the coordinator knowing.
  if (env_.observeMinimizeCoverage) {
    // Optional. Without it, the coverage notice changes only when the coordinator or a
    // palette-driven redraw happens to run.
    coverageChanged_ = env_.observeMinimizeCoverage([this] { scheduleRefresh(); });
  }
  if (env_.observeAppIcons) {
    iconsChanged_ = env_.observeAppIcons([this] { scheduleRefresh(); });
  }
  refresh();
}

AppLockPage::~AppLockPage() = default;

AppLockConditions AppLockPage::conditions() const {
  const auto& coordinator = *env_.coordinator;
  AppLockConditions c;
  // A start-up configuration error disables editing for the whole life of the page, because
  // actions_ never changes after construction.
  c.editable = coordinator.canEditSettings() && !actions_.configurationError.has_value();
  c.hasApps = !coordinator.configuration().apps.empty();
  c.on = coordinator.configuration().isEnabled;
  c.sessionActive = coordinator.isStricterSessionActive();
  return c;
}

void AppLockPage::setTab(AppLockTab tab) {
  // Sets the control rather than tab_, so the control's signal handler updates the field and
  // redraws.
  tabSwitch_->setCurrentIndex(tab == AppLockTab::behavior ? 1 : 0);
}

void AppLockPage::scheduleRefresh() {
  // The coordinator notifies in the middle of its own work; draw once it has returned.
  if (refreshQueued_) {
    return;
  }
  refreshQueued_ = true;
  // A queued functor with this as its context is dropped by Qt if the page is destroyed before the
  // event loop runs it.
  QMetaObject::invokeMethod(
      this,
      [this] {
        refreshQueued_ = false;
        refresh();
      },
      Qt::QueuedConnection);
}

void AppLockPage::showEvent(QShowEvent* event) {
  QScrollArea::showEvent(event);
  // Values pulled at draw time, such as enforcementProblem, minimizeCoverage and appIcon, are read
  // again each time the page becomes visible.
  refresh();
}

void AppLockPage::buildHeader(QVBoxLayout* column) {
  auto* header = new QHBoxLayout;
  header->setSpacing(16);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(4);
  titles->addWidget(makeLabel(qtx("App Lock"), TextRole::title2, false, false, QFont::DemiBold));
  statusLabel_ = makeLabel(QString(), TextRole::callout, true, false);
  titles->addWidget(statusLabel_);
  header->addLayout(titles);
  header->addStretch(1);
  busy_ = new BusyIndicator(16);
  header->addWidget(busy_);
  protectionSwitch_ = new ToggleSwitch;
  protectionSwitch_->setAccessibleName(qtx("App protection"));
  connect(protectionSwitch_, &ToggleSwitch::clicked, this, [this](bool wanted) {
    // The switch shows the saved state; the request goes through the main window.
    protectionSwitch_->setChecked(env_.coordinator->configuration().isEnabled);
    if (actions_.setProtection) {
      actions_.setProtection(wanted);
    }
  });
  header->addWidget(protectionSwitch_);
  column->addLayout(header);

  // Right under the switch, because turning protection off is where the owner meets it first.
  authenticationProblem_ =
      new SymbolLabel(QStringLiteral("exclamationmark.triangle"), QString(), TextRole::callout);
  authenticationProblem_->useDestructiveColour();
  column->addWidget(authenticationProblem_);
}

void AppLockPage::buildWarnings(QVBoxLayout* column) {
  // Built once from actions_.configurationError, which never changes, so its visibility is set
  // here and not in refresh.
  settingsErrorBlock_ = new QWidget;
  auto* block = new QVBoxLayout(settingsErrorBlock_);
  block->setContentsMargins(0, 0, 0, 0);
  block->setSpacing(8);
  auto* heading = new SymbolLabel(QStringLiteral("exclamationmark.triangle"),
                                  qtx("Protection settings unavailable"), TextRole::body);
  heading->setFontWeight(QFont::Medium);
  block->addWidget(heading);
  block->addWidget(makeLabel(QString::fromStdString(actions_.configurationError.value_or("")),
                             TextRole::callout));
  auto* reveal = makeButton(qtx("Show Settings File"), settingsErrorBlock_);
  connect(reveal, &QPushButton::clicked, this, [this] {
    if (actions_.revealSettings) {
      actions_.revealSettings();
    }
  });
  block->addWidget(reveal, 0, Qt::AlignLeft);
  block->addWidget(
      makeLabel(qtx("Repair or restore the file, then reopen Quellmar."), TextRole::caption, true));
  settingsErrorBlock_->setVisible(actions_.configurationError.has_value());
  column->addWidget(settingsErrorBlock_);

  // The text is fixed; refresh shows it whenever the coordinator reports any hide failure.
  hideFailureWarning_ = new SymbolLabel(
      QStringLiteral("exclamationmark.triangle"),
      qtx("Quellmar couldn’t hide some protected windows. Close or hide them in the "
          "affected apps."),
      TextRole::callout);
  column->addWidget(hideFailureWarning_);

  // Its text and visibility come from the coordinator's settingsError on each refresh.
  saveError_ =
      new SymbolLabel(QStringLiteral("exclamationmark.triangle"), QString(), TextRole::callout);
  saveError_->useDestructiveColour();
  column->addWidget(saveError_);
}

void AppLockPage::buildCard(QVBoxLayout* column) {
  auto* card = new CardFrame;
  card->setAccessibleName(qtx("Lock on Every Return"));
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(6);
  auto* top = new QHBoxLayout;
  top->setSpacing(12);
  cardTitle_ = new SymbolLabel(QStringLiteral("lock.shield"), qtx("Lock on Every Return"),
                               TextRole::callout);
  cardTitle_->setFontWeight(QFont::Medium);
  cardTitle_->setWrapping(false);
  top->addWidget(cardTitle_);
  top->addStretch(1);
  top->addSpacing(8);
  // Both session buttons always exist; refreshCard shows exactly one, depending on whether the
  // session is active.
  endSession_ = makeButton(qtx("End Session…"), card);
  connect(endSession_, &QPushButton::clicked, this,
          [this] { spawn(*env_.loop, env_.coordinator->endStricterSession()); });
  startSession_ = makeButton(qtx("Start Session"), card);
  connect(startSession_, &QPushButton::clicked, this,
          [this] { env_.coordinator->startStricterSession(); });
  top->addWidget(endSession_);
  top->addWidget(startSession_);
  layout->addLayout(top);
  cardCaption_ = makeLabel(QString(), TextRole::caption, true);
  layout->addWidget(cardCaption_);
  coverageNotice_ =
      new SymbolLabel(QStringLiteral("exclamationmark.circle"), QString(), TextRole::caption);
  coverageNotice_->setColour(secondaryColour(coverageNotice_));
  layout->addWidget(coverageNotice_);
  turnOnCaption_ =
      makeLabel(qtx("Turn on app protection to start a session."), TextRole::caption, true);
  layout->addWidget(turnOnCaption_);
  column->addWidget(card);
}

// The empty state and the list are both built; refreshRows shows one or the other depending on
// hasApps.
void AppLockPage::buildProtectedAppsTab(QVBoxLayout* column) {
  appsTab_ = new QWidget;
  auto* tab = new QVBoxLayout(appsTab_);
  tab->setContentsMargins(0, 0, 0, 0);
  tab->setSpacing(0);

  emptyState_ = new QWidget(appsTab_);
  auto* empty = new QVBoxLayout(emptyState_);
  empty->setContentsMargins(0, 24, 0, 24);
  empty->setSpacing(12);
  auto* symbol = new QLabel(emptyState_);
  // The pixmap bakes in the secondary colour of the moment. The same lambda draws it now and is
  // handed to followPalette as well.
  const auto paintSymbol = [this, symbol] {
    symbol->setPixmap(
        bundledSymbolIcon(QStringLiteral("app.badge.checkmark"), secondaryColour(this))
            .pixmap(30, 30));
  };
  paintSymbol();
  followPalette(symbol, paintSymbol);
  // The symbol carries no accessible name; the headline and body below hold the text.
  symbol->setAccessibleName(QString());
  empty->addWidget(symbol, 0, Qt::AlignHCenter);
  auto* headline = makeLabel(qtx("Your apps, your boundary."), TextRole::headline);
  headline->setAlignment(Qt::AlignHCenter);
  empty->addWidget(headline);
  auto* body = makeLabel(qtx("Choose an app to protect.\nYou decide when it locks again."),
                         TextRole::body, true);
  body->setAlignment(Qt::AlignHCenter);
  empty->addWidget(body);
  chooseApps_ = makeButton(qtx("Choose Apps"), emptyState_);
  stylePrimaryButton(chooseApps_);
  // Both Choose Apps here and Add Apps below open the same picker.
  connect(chooseApps_, &QPushButton::clicked, this, &AppLockPage::showPicker);
  empty->addWidget(chooseApps_, 0, Qt::AlignHCenter);
  tab->addWidget(emptyState_);

  appsList_ = new QWidget(appsTab_);
  auto* list = new QVBoxLayout(appsList_);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(12);
  auto* top = new QHBoxLayout;
  countCaption_ = makeLabel(QString(), TextRole::caption, true, false);
  top->addWidget(countCaption_);
  top->addStretch(1);
  addApps_ = makeButton(qtx("Add Apps"), appsList_);
  addApps_->setIcon(symbolIcon(QStringLiteral("plus")));
  connect(addApps_, &QPushButton::clicked, this, &AppLockPage::showPicker);
  top->addWidget(addApps_);
  list->addLayout(top);
  listCard_ = new CardFrame(appsList_);
  // Starts empty; refreshRows adds and removes the row widgets and dividers inside it.
  listLayout_ = new QVBoxLayout(listCard_);
  listLayout_->setContentsMargins(0, 0, 0, 0);
  listLayout_->setSpacing(0);
  list->addWidget(listCard_);
  list->addWidget(
      makeLabel(qtx("Unlock in the system authentication prompt."), TextRole::caption, true));
  tab->addWidget(appsList_);
  column->addWidget(appsTab_);
}

void AppLockPage::buildBehaviorTab(QVBoxLayout* column) {
  behaviorTab_ = new QWidget;
  auto* tab = new QVBoxLayout(behaviorTab_);
  tab->setContentsMargins(0, 0, 0, 0);
  tab->setSpacing(20);

  auto* rule = new QVBoxLayout;
  rule->setSpacing(8);
  auto* ruleRow = new QHBoxLayout;
  ruleRow->setSpacing(10);
  auto* ruleLabel = makeLabel(qtx("Lock new apps"), TextRole::body, false, false);
  ruleRow->addWidget(ruleLabel);
  defaultRule_ = new QComboBox(behaviorTab_);
  defaultRule_->setAccessibleName(qtx("Lock new apps"));
  ruleLabel->setBuddy(defaultRule_);
  fillRuleMenu(defaultRule_);
  defaultRule_->setMinimumWidth(190);
  // The bounds check drops index -1 and any index outside the rule list before a rule is picked by
  // index.
  connect(defaultRule_, &QComboBox::activated, this, [this](int index) {
    if (index >= 0 && index < int(kSelectableRelockRules.size())) {
      spawn(*env_.loop,
            env_.coordinator->changeDefaultRule(kSelectableRelockRules[std::size_t(index)]));
    }
  });
  ruleRow->addWidget(defaultRule_);
  ruleRow->addStretch(1);
  rule->addLayout(ruleRow);
  defaultRuleCaption_ = makeLabel(QString(), TextRole::caption, true);
  rule->addWidget(defaultRuleCaption_);
  tab->addLayout(rule);
  tab->addWidget(new Divider(0, behaviorTab_));

  // Holds nothing until refreshBehavior puts the monitoring status widget from
  // makeMonitoringStatus in it.
  monitorSlot_ = new QVBoxLayout;
  monitorSlot_->setContentsMargins(0, 0, 0, 0);
  tab->addLayout(monitorSlot_);

  auto* group = new QVBoxLayout;
  group->setSpacing(8);
  // A disclosure control: checking it shows the body below and turns the arrow down; it starts
  // closed.
  howLockingWorks_ = new QToolButton(behaviorTab_);
  howLockingWorks_->setText(qtx("How locking works"));
  howLockingWorks_->setAccessibleName(qtx("How locking works"));
  howLockingWorks_->setCheckable(true);
  howLockingWorks_->setChecked(false);
  howLockingWorks_->setAutoRaise(true);
  howLockingWorks_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  howLockingWorks_->setArrowType(Qt::RightArrow);
  group->addWidget(howLockingWorks_, 0, Qt::AlignLeft);
  howLockingWorksBody_ = new QWidget(behaviorTab_);
  auto* body = new QVBoxLayout(howLockingWorksBody_);
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(10);
  for (const char* text :
       {txNoop("The system prompts when a protected app needs authentication. Cancelling keeps "
               "it locked."),
        txNoop("Timed rules count from authentication. Never keeps an app unlocked until you "
               "lock it manually, lock or suspend your computer, or restart the app."),
        txNoop("Suspend, screen lock and restarting Quellmar clear unlock approvals.")}) {
    body->addWidget(makeLabel(qtx(text), TextRole::callout, true));
  }
  howLockingWorksBody_->setVisible(false);
  connect(howLockingWorks_, &QToolButton::toggled, this, [this](bool open) {
    howLockingWorks_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    howLockingWorksBody_->setVisible(open);
  });
  group->addWidget(howLockingWorksBody_);
  tab->addLayout(group);
  column->addWidget(behaviorTab_);
}

void AppLockPage::refresh() {
  // Reads the conditions once so that the header, card, rows and Behavior tab all draw from the
  // same snapshot.
  const AppLockConditions c = conditions();
  const auto& coordinator = *env_.coordinator;

  std::optional<QString> problem;
  // The enforcement problem is asked for only while protection is on; when protection is off, the
  // status always reads off.
  if (c.on && env_.enforcementProblem) {
    problem = env_.enforcementProblem();
  }
  statusLabel_->setText(problem ? *problem
                        : c.on  ? qtx("Protection is on")
                                : qtx("Protection is off"));
  busy_->setVisible(coordinator.isChangingProtection());
  protectionSwitch_->setChecked(c.on);
  // Disabled when there are no apps, even if editable; the tooltip below says why.
  protectionSwitch_->setEnabled(c.editable && c.hasApps);
  protectionSwitch_->setToolTip(c.hasApps ? qtx("Turn app protection on or off")
                                          : qtx("Add an app to enable protection"));

  hideFailureWarning_->setVisible(!coordinator.hideFailures().empty());
  authenticationProblem_->setVisible(coordinator.authenticationProblem().has_value());
  authenticationProblem_->setText(
      QString::fromStdString(coordinator.authenticationProblem().value_or("")));
  saveError_->setVisible(coordinator.settingsError().has_value());
  saveError_->setText(QString::fromStdString(coordinator.settingsError().value_or("")));

  refreshCard(c);
  // Both tab bodies stay in the layout; only their visibility follows tab_.
  appsTab_->setVisible(tab_ == AppLockTab::protectedApps);
  behaviorTab_->setVisible(tab_ == AppLockTab::behavior);
  refreshRows(c);
  refreshBehavior(c);
}

void AppLockPage::refreshCard(const AppLockConditions& c) {
  cardTitle_->setSymbol(c.sessionActive ? QStringLiteral("lock.shield.fill")
                                        : QStringLiteral("lock.shield"));
  endSession_->setVisible(c.sessionActive);
  endSession_->setEnabled(c.editable);
  startSession_->setVisible(!c.sessionActive);
  // Start needs editing rights, protection on and at least one app. End needs only editing rights.
  startSession_->setEnabled(c.editable && c.on && c.hasApps);
  cardCaption_->setText(
      c.sessionActive ? qtx("On · selected apps relock when you leave or minimize. End this "
                            "session with authentication to restore saved rules. This session "
                            "also ends when Quellmar quits.")
                      : qtx("Temporarily relock selected apps whenever you leave them. Your saved "
                            "rules stay unchanged."));
  QString notice;
  if (c.sessionActive && env_.minimizeCoverage) {
    // Asked only during an active session. An untrusted monitor wins over a failed registration:
    // {isTrusted false, registrationFailed true} shows the window-manager message.
    const MinimizeCoverage coverage = env_.minimizeCoverage();
    if (!coverage.isTrusted) {
      notice =
          qtx("Minimize relocking needs a window manager that reports minimizing. Review it in "
              "Behavior.");
    } else if (coverage.registrationFailed) {
      notice = qtx("Some apps are not reporting minimize events. Review Behavior.");
    }
  }
  coverageNotice_->setText(notice);
  // An empty notice hides the label, so no blank line is left in the card.
  coverageNotice_->setVisible(!notice.isEmpty());
  turnOnCaption_->setVisible(!c.on);
}

void AppLockPage::refreshRows(const AppLockConditions& c) {
  const auto& apps = env_.coordinator->configuration().apps;
  emptyState_->setVisible(!c.hasApps);
  appsList_->setVisible(c.hasApps);
  chooseApps_->setEnabled(c.editable);
  addApps_->setEnabled(c.editable);
  // The plural form is chosen by count: 1 gives "1 app" and 3 gives "3 apps".
  countCaption_->setText(nqtx("%1 app", "%1 apps", apps.size()).arg(apps.size()));

  std::vector<std::string> ids;
  ids.reserve(apps.size());
  for (const auto& app : apps) {
    ids.push_back(app.bundleIdentifier);
  }
  // Rows are rebuilt only when the ordered identifier list changes. The same apps in the same
  // order keep their widgets and only receive new data below. A reorder such as [a, b] to [b, a]
  // rebuilds.
  if (ids != rowIDs_) {
    // The last row has no divider: its slot is null. Old rows leave the list at once and are
    // deleted later, since a redraw can run inside one of their own menu actions.
    const auto retire = [this](QWidget* widget) {
      if (widget) {
        listLayout_->removeWidget(widget);
        widget->hide();
        widget->deleteLater();
      }
    };
    for (auto* row : rows_) {
      retire(row);
    }
    for (auto* divider : dividers_) {
      retire(divider);
    }
    rows_.clear();
    dividers_.clear();
    for (const auto& app : apps) {
      auto* row = new ProtectedAppRowView(*env_.loop, env_.uptime, listCard_);
      listLayout_->addWidget(row);
      rows_.push_back(row);
      // Only between rows: the row of the configuration's last app gets none.
      if (app.bundleIdentifier != apps.back().bundleIdentifier) {
        auto* divider = new Divider(56, listCard_);
        listLayout_->addWidget(divider);
        dividers_.push_back(divider);
      } else {
        dividers_.push_back(nullptr);
      }
    }
    rowIDs_ = std::move(ids);
  }

  // rows_[i] matches apps[i] here because rowIDs_ now equals the current identifiers, so this runs
  // on every refresh without rebuilding.
  for (std::size_t i = 0; i < apps.size(); ++i) {
    const ProtectedApp& app = apps[i];
    ProtectedAppRow row;
    row.app = app;
    row.icon = env_.appIcon ? env_.appIcon(app.bundleIdentifier) : QIcon();
    row.canEdit = c.editable;
    row.access = env_.coordinator->accessState(app.bundleIdentifier);
    row.rulesPaused = c.sessionActive;
    if (env_.neverLockedNote) {
      row.neverLockedNote = env_.neverLockedNote(app.bundleIdentifier);
    }
    // The callbacks capture the identifier by value, not an index, so they still name the right
    // app after the list changes.
    const std::string id = app.bundleIdentifier;
    row.open = [this, id] {
      if (actions_.openApp) {
        actions_.openApp(id);
      }
    };
    row.changeRule = [this, id](AppRelockRule rule) {
      spawn(*env_.loop, env_.coordinator->changeRule(id, rule));
    };
    row.remove = [this, id] { spawn(*env_.loop, env_.coordinator->removeApp(id)); };
    rows_[i]->setRow(std::move(row));
  }
}

void AppLockPage::refreshBehavior(const AppLockConditions& c) {
  {
    // Signals from the menu are blocked while it is synchronised, so the programmatic selection
    // can never be taken as the user's choice.
    const QSignalBlocker block(defaultRule_);
    const AppRelockRule rule = env_.coordinator->configuration().defaultRule;
    const int index = relockMenuIndex(rule);
    defaultRule_->setCurrentIndex(index);
    // With no menu row for the rule (index below 0), setCurrentIndex(-1) selects nothing and the
    // placeholder shows the rule's title instead.
    if (index < 0) {
      defaultRule_->setPlaceholderText(qs(title(rule)));
    }
  }
  defaultRule_->setEnabled(c.editable);
  defaultRuleCaption_->setText(c.sessionActive ? qtx("Saved rules are paused during Lock on Every "
                                                     "Return.")
                                               : qtx("Existing apps keep their own rule."));
  // monitorStatusStricter_ starts empty, so the first refresh with a factory always builds the
  // widget. After that it is rebuilt only when the session state flips, for example false to true.
  if (env_.makeMonitoringStatus && monitorStatusStricter_ != c.sessionActive) {
    if (monitorStatus_) {
      // Out of sight at once: the replacement takes its place in the same redraw.
      monitorSlot_->removeWidget(monitorStatus_);
      monitorStatus_->hide();
      monitorStatus_->deleteLater();
    }
    monitorStatus_ = env_.makeMonitoringStatus(c.sessionActive);
    monitorSlot_->addWidget(monitorStatus_);
    monitorStatusStricter_ = c.sessionActive;
  }
}

void AppLockPage::showPicker() {
  if (!env_.presentPicker) {
    return;
  }
  // The identifiers already protected are passed along so the picker knows which apps are present.
  std::vector<std::string> existing;
  for (const auto& app : env_.coordinator->configuration().apps) {
    existing.push_back(app.bundleIdentifier);
  }
  // The callback captures only a weak coordinator, not the page. The picker's result reaches the
  // coordinator even after the page is gone, and is dropped if the coordinator itself is gone.
  std::weak_ptr<AppLockCoordinator> weak = env_.coordinator;
  env_.presentPicker(this, std::move(existing), [weak](std::vector<ProtectedApp> apps) {
    if (auto coordinator = weak.lock()) {
      coordinator->addApps(apps);
    }
  });
}

std::vector<bool> AppLockPage::dividerAfterRows() const {
  std::vector<bool> out;
  for (auto* divider : dividers_) {
    // One entry per row, true where a divider follows it.
    out.push_back(divider != nullptr);
  }
  return out;
}

}  // namespace quellmar::ui
