// SPDX-License-Identifier: GPL-3.0-or-later
// Under the pseudo-locale every catalogue text reads ⟦…⟧. Any letters left outside those marks
// on screen are English that never went through the catalogue.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "DesktopEntryFixture.h"
#include "LanguageSwitch.h"
#include "WidgetQueries.h"
#include "coordinator/AuthenticationPurpose.h"
#include "model/AppAccessState.h"
#include "model/AppRelockRule.h"
#include "services/EssentialApplications.h"
#include "services/InstalledAppCatalog.h"
#include "services/LaunchAtLoginController.h"
#include "services/shield/ShieldPresentation.h"
#include "support/CoordinatorHarness.h"
#include "support/FakeLoginItemService.h"
#include "text/QtTranslation.h"
#include "ui/AppLockPage.h"
#include "ui/AppPickerDialog.h"
#include "ui/ContentView.h"
#include "ui/FirstRunFlag.h"
#include "ui/FirstRunRootView.h"
#include "ui/FirstRunSetupView.h"
#include "ui/LaunchAtLoginSection.h"
#include "ui/shield/AppShieldView.h"
#include "ui/tray/QuellmarMenu.h"

namespace quellmar::testing {
namespace {

// Names that are the same in every language: the program's and the sample apps'.
const QStringList kProperNames = {QStringLiteral("Quellmar"), QStringLiteral("Mail"),
                                  QStringLiteral("Notes")};

// What is left of `text` once the marked parts and the proper names are taken out; empty when
// nothing escaped.
QString escapedPart(QString text) {
  // The pattern matches a marked span with no marks inside it, so the loop below removes the
  // innermost spans first. For example, "⟦⟦Mail⟧ is unlocked⟧ · Quellmar 3" becomes "⟦ is
  // unlocked⟧ · Quellmar 3" and then " · Quellmar 3". Removing the name leaves " ·  3", which
  // holds no word, so nothing escaped.
  static const QRegularExpression marked(QStringLiteral("⟦[^⟦⟧]*⟧"));
  // Inner marks first: a marked sentence may hold a marked name.
  while (text.contains(marked)) {
    text.remove(marked);
  }
  // Names are removed only after the marks, so a name inside a marked text is already gone.
  // Removal is by substring and case-sensitive: an unmarked "Mailbox" would leave "box", which
  // still counts as a word.
  for (const QString& name : kProperNames) {
    text.remove(name);
  }
  // Markup and addresses are not words of any language.
  static const QRegularExpression markupOrAddress(QStringLiteral("<[^>]*>|https?://\\S+"));
  text.remove(markupOrAddress);
  // A word here is two or more ASCII letters in a row. Leftover digits, punctuation, single
  // letters and accented letters never count as escaped English.
  static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
  // The trimmed remainder is returned, but callers here only test whether it is empty.
  return text.contains(word) ? text.trimmed() : QString();
}

// One unmarked text: the widget class and role it was read from, and the whole original text
// rather than only its unmarked remainder, so the report shows its context.
struct Escape {
  QString where;
  QString text;
};

// Collects the results of many checks and walks across one test. seen() lets a test prove that the
// walk reached real content and did not pass merely because it found nothing.
class TextWalk {
 public:
  void check(const QString& where, const QString& text) {
    // Empty texts are neither judged nor counted, so a widget with no tooltip adds nothing to
    // seen_.
    if (text.isEmpty()) {
      return;
    }
    ++seen_;
    if (!escapedPart(text).isEmpty()) {
      escapes_.push_back({where, text});
    }
  }
  void check(const QString& where, const std::string& text) {
    // fromStdString reads UTF-8, so the ⟦ ⟧ marks from gettext's catalogue arrive intact.
    check(where, QString::fromStdString(text));
  }

  // Every text a person or assistive technology can meet on `root` and everything inside it,
  // shown or not yet shown: the hidden parts are the other states of the same window.
  void walk(QWidget* root) {
    // findChildren searches recursively and also returns hidden widgets. The root is added first
    // so that its own window title and tooltip are checked too.
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
      // The location is only the class name, so two labels in one window report the same "where".
      // The text tells them apart.
      const QString where = QString::fromLatin1(widget->metaObject()->className());
      if (widget->isWindow()) {
        check(where + QStringLiteral(" title"), widget->windowTitle());
      }
      check(where + QStringLiteral(" tooltip"), widget->toolTip());
      check(where + QStringLiteral(" accessible name"), widget->accessibleName());
      check(where + QStringLiteral(" accessible description"), widget->accessibleDescription());
      if (auto* label = qobject_cast<QLabel*>(widget)) {
        check(where, label->text());
      }
      if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        check(where, button->text());
      }
      if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        check(where, group->title());
      }
      if (auto* field = qobject_cast<QLineEdit*>(widget)) {
        check(where + QStringLiteral(" placeholder"), field->placeholderText());
      }
      if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        check(where + QStringLiteral(" placeholder"), combo->placeholderText());
        for (int i = 0; i < combo->count(); ++i) {
          check(where + QStringLiteral(" item"), combo->itemText(i));
        }
      }
      if (auto* list = qobject_cast<QListWidget*>(widget)) {
        for (int i = 0; i < list->count(); ++i) {
          check(where + QStringLiteral(" item"), list->item(i)->text());
        }
      }
      if (auto* menu = qobject_cast<QMenu*>(widget)) {
        check(where + QStringLiteral(" title"), menu->title());
      }
      for (QAction* action : widget->actions()) {
        check(where + QStringLiteral(" action"), action->text());
        // An action whose tooltip was never set reports its text as the tooltip. A fresh QAction
        // built from the same text gives that default, and a match is replaced by an empty string,
        // so only tooltips set on purpose are judged and counted.
        check(
            where + QStringLiteral(" action tooltip"),
            action->toolTip() == QAction(action->text()).toolTip() ? QString() : action->toolTip());
      }
    }
  }

  int seen() const { return seen_; }
  const std::vector<Escape>& escapes() const { return escapes_; }

 private:
  int seen_ = 0;
  std::vector<Escape> escapes_;
};

// Builds the failure message, one line per escape in the form where: "text".
std::string report(const std::vector<Escape>& escapes) {
  std::string out;
  for (const auto& escape : escapes) {
    out += escape.where.toStdString() + ": \"" + escape.text.toStdString() + "\"\n";
  }
  return out;
}

// The pseudo-locale: the template's every text, marked.
class PseudoLocale : public test::DesktopEntryFixture {
 protected:
  // The base fixture's setup runs first. User-scope INI settings are then sent to a temporary
  // directory, so flags such as onboarding do not touch the real user's settings. After that,
  // every lookup goes to the "qps" catalogue.
  void SetUp() override {
    DesktopEntryFixture::SetUp();
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_.path());
    useLanguage(QUELLMAR_PSEUDO_LOCALE_DIR, "qps");
  }
  // Returns to the source texts so that later tests in the same process read English.
  void TearDown() override { useSourceLanguage(); }

  QTemporaryDir settings_;
};

// This checks the checker itself. Of the four inputs, only the fully unmarked one and the one with
// English outside its marks must be reported, in the order they were checked.
TEST(PseudoLocaleMarks, AnUnmarkedTextIsFoundAndAMarkedOneIsNot) {
  TextWalk walk;
  walk.check(QStringLiteral("plain"), QStringLiteral("Protection is on"));
  walk.check(QStringLiteral("marked"), QStringLiteral("⟦Protection is on⟧"));
  walk.check(QStringLiteral("name"), QStringLiteral("⟦⟦Mail⟧ is unlocked⟧ · Quellmar 3"));
  walk.check(QStringLiteral("glued"), QStringLiteral("⟦Mail⟧ is unlocked"));
  // ASSERT stops the test before the indexing below if the count is not two.
  ASSERT_EQ(walk.escapes().size(), 2u) << report(walk.escapes());
  EXPECT_EQ(walk.escapes()[0].where, QStringLiteral("plain"));
  EXPECT_EQ(walk.escapes()[1].where, QStringLiteral("glued"));
}

TEST_F(PseudoLocale, TheCatalogueIsInUse) {
  // Without the pseudo catalogue the walk below would find English everywhere.
  EXPECT_EQ(qtx("Lock All Apps Now"), QStringLiteral("⟦Lock All Apps Now⟧"));
  // Both lookup paths are tested, the Qt one and the std::string one.
  EXPECT_EQ(tx("Protection is on"), "⟦Protection is on⟧");
}

TEST_F(PseudoLocale, CoordinatorTextsAllComeFromTheCatalogue) {
  TextWalk walk;
  CoordinatorHarness harness(
      configurationWith(true, {protectedApp("org.example.Mail.desktop", "Mail"),
                               protectedApp("org.example.Notes.desktop", "Notes",
                                            AppRelockRule::fifteenMinutesAfterUnlock)}));
  // The first status is taken before any change. The handler then records every later status and
  // every settings error, so the walk sees every text the scenario produced.
  std::vector<std::string> statuses{harness->status()};
  auto recorder = harness->changed.connect([&](CoordinatorProperty property) {
    if (property == CoordinatorProperty::status) {
      statuses.push_back(harness->status());
    }
    if (property == CoordinatorProperty::settingsError && harness->settingsError()) {
      statuses.push_back(*harness->settingsError());
    }
  });

  // The numbers 10 and 11 only give the two launched apps different identities.
  const AppLockTarget mail = harness.launch("org.example.Mail.desktop", 10);
  const AppLockTarget notes = harness.launch("org.example.Notes.desktop", 11);
  harness.bringToFront(mail);            // locked, prompt
  harness.authenticator->answer(false);  // stays locked
  harness.settle();
  harness->returnToDesktop();  // hidden and protected
  harness.unlock(notes);       // opening, unlocked
  harness->lockAllNow();       // all locked
  // While Notes refuses to hide, the next lockAllNow cannot hide it, which yields the
  // could-not-hide status.
  harness.applications->setRefusesHide(notes, true);
  harness.unlock(notes);
  harness->lockAllNow();  // could not hide
  harness.applications->setRefusesHide(notes, false);
  harness->returnToDesktop();      // its shield came back; hidden now
  harness.bringQuellmarToFront();  // nothing pending or in front: settings may change
  // run starts the asynchronous operation. The authenticator's answer and settle then let it
  // finish before the next step.
  harness.run(harness->disableProtection());
  harness.authenticator->answer(false);  // settings unchanged
  harness.settle();
  // With the store failing, the addApps below cannot save and raises a settings error, which the
  // handler records.
  harness.store->fails = true;
  harness->addApps({protectedApp("org.example.Other.desktop", "Mail")});  // save failed
  harness.store->fails = false;
  harness->startStricterSession();
  harness.run(harness->endStricterSession());
  harness.authenticator->answer(false);  // stays on
  harness.settle();
  harness.run(harness->endStricterSession());
  harness.authenticator->answer(true);  // restored
  harness.settle();

  for (const auto& status : statuses) {
    walk.check(QStringLiteral("status"), status);
  }
  for (const auto& [message, authenticating] : harness.shield->updates) {
    walk.check(QStringLiteral("shield"), message);
  }
  for (const auto& reason : harness.authenticator->reasons()) {
    walk.check(QStringLiteral("prompt"), reason);
  }
  // These texts are built directly for every listed case, so they are covered even where the
  // scenario never reaches them.
  for (const EssentialRole role :
       {EssentialRole::quellmar, EssentialRole::authenticationAgent, EssentialRole::desktopShell,
        EssentialRole::terminal, EssentialRole::fileManager, EssentialRole::systemMonitor,
        EssentialRole::systemSettings}) {
    walk.check(QStringLiteral("never locked"), essentialRoleNote(role));
  }
  for (const AuthenticationPurpose purpose : kAllAuthenticationPurposes) {
    walk.check(QStringLiteral("reason"), AuthenticationRequest{purpose, "Mail"}.reason());
  }
  for (const AppAccessState& state :
       {AppAccessState::protectionOff(), AppAccessState::locked(), AppAccessState::authenticating(),
        AppAccessState::opening(), AppAccessState::untilLeave(), AppAccessState::untilManualLock(),
        AppAccessState::afterLeaving(), AppAccessState::untilDeadline(1030),
        AppAccessState::untilDeadline(1600)}) {
    // Both deadlines lie ahead of the time 1000, one by 30 and one by 600, so the label is built
    // for a near deadline and a farther one.
    walk.check(QStringLiteral("access label"), state.label(1000));
  }
  for (const AppRelockRule rule :
       {AppRelockRule::whenYouLeave, AppRelockRule::fiveMinutesAfterUnlock,
        AppRelockRule::fifteenMinutesAfterUnlock, AppRelockRule::fiveMinutesAfterLeaving,
        AppRelockRule::never}) {
    walk.check(QStringLiteral("rule"), std::string(title(rule)));
    walk.check(QStringLiteral("rule detail"), std::string(detail(rule)));
  }
  // The scenario reached the texts it was written for.
  EXPECT_GE(statuses.size(), 10u);
  // These lower bounds make sure the scenario really produced texts. An empty walk would also have
  // no escapes.
  EXPECT_GE(harness.shield->updates.size(), 3u);
  EXPECT_TRUE(walk.escapes().empty()) << report(walk.escapes());
}

// The main window's bindings on a coordinator harness, as the widget tests fill them.
struct Window {
  // The bindings' lambdas capture this, so a Window must stay where it was built for as long as
  // its window can call them.
  explicit Window(ProtectionConfiguration configuration) : harness(std::move(configuration)) {
    bindings.appLock.coordinator = harness.coordinator;
    bindings.appLock.loop = &harness.loop;
    bindings.appLock.uptime = [this] { return harness.loop.now(); };
    bindings.appLock.presentPicker = [this](QWidget*, std::vector<std::string>,
                                            std::function<void(std::vector<ProtectedApp>)> add) {
      // No dialog is shown. The callback is kept so the test can call it as if the person had
      // picked apps.
      pickerAdd = std::move(add);
    };
    // Only Notes gets a never-locked note, so the app list shows that text at least once.
    bindings.appLock.neverLockedNote = [](const std::string& id) -> std::optional<QString> {
      if (id != "org.example.Notes.desktop") {
        return std::nullopt;
      }
      return essentialRoleNote(EssentialRole::authenticationAgent);
    };
    bindings.configurationError = [] { return std::nullopt; };
    bindings.operationError = [this] { return operationError; };
    bindings.clearOperationError = [this] { operationError.reset(); };
    bindings.settingsRequested = [] { return false; };
    bindings.clearSettingsRequested = [] {};
    bindings.setProtection = [](bool) {};
    // A fake login-item service in the needs-approval state makes the section show its approval
    // texts.
    bindings.makeLaunchAtLoginSection = [this](bool compact) -> QWidget* {
      return new LaunchAtLoginSection(
          compact, harness.loop, nullptr,
          LaunchAtLoginController::create(
              std::make_shared<FakeLoginItemService>(LoginItemStatus::needsApproval),
              std::make_shared<FakeAuthenticator>()),
          [] {});
    };
    // The window is built only after every binding is filled. Showing it and processing events
    // lets its pages lay out and fill their texts before any walk.
    window = std::make_unique<ui::MainWindow>(bindings);
    window->show();
    processEvents();
  }

  // Members are destroyed in reverse order, so the window goes before the bindings and the harness
  // it uses.
  CoordinatorHarness harness;
  ui::MainWindowBindings bindings;
  std::optional<std::string> operationError;
  std::function<void(std::vector<ProtectedApp>)> pickerAdd;
  std::unique_ptr<ui::MainWindow> window;
};

TEST_F(PseudoLocale, EveryStepOfTheGuideIsTranslated) {
  // Protection off and no apps give the first-run guide, which is asserted to exist just below.
  Window w(configurationWith(false, {}));
  ui::FirstRunSetupView* guide = w.window->root()->guide();
  ASSERT_NE(guide, nullptr);
  TextWalk walk;
  // Each step is walked, then left by its primary button, found by its translated name as a
  // person reading this language would find it.
  auto press = [&](const char* name) {
    // Among buttons with this translated text, the last one that is shown and enabled is chosen.
    // Hidden pages of the guide can hold buttons with the same name.
    QPushButton* button = nullptr;
    for (auto* candidate : findAllNamed<QPushButton>(w.window.get(), qtx(name))) {
      if (shown(candidate) && candidate->isEnabled()) {
        button = candidate;
      }
    }
    ASSERT_NE(button, nullptr) << name;
    QTest::mouseClick(button, Qt::LeftButton);
    processEvents();
    // Events are processed on both sides of settle. The click's coordinator work then finishes,
    // and the window shows its result before the next walk.
    w.harness.settle();
    processEvents();
  };
  walk.walk(w.window.get());
  press("Get Started");
  ASSERT_EQ(guide->step(), ui::SetupStep::apps);
  walk.walk(w.window.get());  // no apps chosen yet
  press("Choose Apps\u2026");
  ASSERT_TRUE(w.pickerAdd != nullptr);
  // This stands in for the person choosing Mail and Notes in the picker.
  w.pickerAdd({protectedApp("org.example.Mail.desktop", "Mail"),
               protectedApp("org.example.Notes.desktop", "Notes")});
  processEvents();
  walk.walk(w.window.get());
  press("Continue");
  ASSERT_EQ(guide->step(), ui::SetupStep::rules);
  walk.walk(w.window.get());
  press("Enable App Lock");  // saves and turns protection on
  ASSERT_EQ(guide->step(), ui::SetupStep::tryApp);
  walk.walk(w.window.get());
  press("Continue");
  ASSERT_EQ(guide->step(), ui::SetupStep::ready);
  walk.walk(w.window.get());
  EXPECT_GT(walk.seen(), 50);
  EXPECT_TRUE(walk.escapes().empty()) << report(walk.escapes());
}

TEST_F(PseudoLocale, MainWindowPagesSheetsAndAlertsAreTranslated) {
  // This is written to the temporary settings from SetUp, so the window opens on its content pages
  // instead of the guide.
  ui::setOnboardingCompleted();
  Window w(configurationWith(true, {protectedApp("org.example.Mail.desktop", "Mail"),
                                    protectedApp("org.example.Notes.desktop", "Notes",
                                                 AppRelockRule::fiveMinutesAfterLeaving)}));
  ui::ContentView* content = w.window->root()->content();
  ASSERT_NE(content, nullptr);
  // Starting a stricter session makes the pages show that state's texts. notifyChanged passes the
  // change on to the window.
  w.harness->startStricterSession();
  w.harness.settle();
  w.bindings.notifyChanged();
  processEvents();
  TextWalk walk;
  for (auto destination :
       {ui::Destination::appLock, ui::Destination::settings, ui::Destination::about}) {
    content->setDestination(destination);
    processEvents();
    walk.walk(w.window.get());
  }
  content->showPrivacy();
  processEvents();
  ASSERT_NE(content->privacySheet(), nullptr);
  walk.walk(content->privacySheet());

  // The error goes through qtx so that it is marked, as a text the coordinator takes from the
  // catalogue would be.
  w.operationError =
      qtx("The system could not open this app. Try opening it from your app menu.").toStdString();
  w.bindings.notifyChanged();
  processEvents();
  QMessageBox* alert = w.window->root()->operationAlert();
  ASSERT_NE(alert, nullptr);
  walk.walk(alert);
  EXPECT_GT(walk.seen(), 50);
  EXPECT_TRUE(walk.escapes().empty()) << report(walk.escapes());
}

TEST_F(PseudoLocale, PickerShieldAndTrayMenuAreTranslated) {
  // One desktop entry gives the picker a single app to list.
  write(systemApps() + "/org.example.Mail.desktop", entry("Mail"));
  InstalledAppCatalog catalog;
  ui::AppPickerDialog picker(catalog, {}, [](std::vector<ProtectedApp>) {}, nullptr, {});
  QSignalSpy scanned(&catalog, &InstalledAppCatalog::isLoadingChanged);
  picker.show();
  // Each wait lasts up to 10 seconds for a loading change. The loop ends once the catalog reports
  // that it is done, and a scan that never ends fails the test.
  while (catalog.isLoading()) {
    ASSERT_TRUE(scanned.wait(10000));
  }
  processEvents();
  TextWalk walk;
  walk.walk(&picker);

  ShieldPresentation presentation;
  AppShieldView shield(presentation, true);
  walk.walk(&shield);
  // The shield is walked a second time after its name and authenticating state change, because
  // those change its texts.
  presentation.setAppName(QStringLiteral("Mail"));
  presentation.setIsAuthenticating(true);
  processEvents();
  walk.walk(&shield);

  ui::QuellmarMenu menu({});
  // The menu is filled once without a stricter session and once with one. The tray title is not a
  // widget, so it is checked directly.
  for (bool stricter : {false, true}) {
    menu.update({tx("Protection is on"), stricter, true, true, true});
    walk.walk(menu.menu());
    walk.check(QStringLiteral("tray title"), ui::menuLabel(stricter).title);
  }
  EXPECT_GT(walk.seen(), 20);
  EXPECT_TRUE(walk.escapes().empty()) << report(walk.escapes());
}

}  // namespace
}  // namespace quellmar::testing
