// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "QuellmarVersion.h"
#include "WidgetQueries.h"
#include "services/LaunchAtLoginController.h"
#include "support/CoordinatorHarness.h"
#include "support/FakeAuthenticator.h"
#include "support/FakeLoginItemService.h"
#include "ui/AppLockPage.h"
#include "ui/CardFrame.h"
#include "ui/ContentView.h"
#include "ui/FirstRunFlag.h"
#include "ui/FirstRunRootView.h"
#include "ui/FirstRunSetupView.h"
#include "ui/LaunchAtLoginSection.h"
#include "ui/ShowSetupNotifier.h"

namespace quellmar::testing {
namespace {

// The runtime's published values as plain fields, and a main window on them. The user's
// preferences go to a folder of the test's own.
struct WindowFixture {
  // Each binding reads a field of the fixture, so a test changes a field and calls notifyChanged.
  // The clear* bindings reset their field and notify, as the window expects after it handles a
  // request.
  explicit WindowFixture(ProtectionConfiguration configuration,
                         std::optional<std::string> configError = std::nullopt)
      : harness(std::move(configuration)), configurationError(std::move(configError)) {
    // User-scope INI settings go to the temporary folder before any window exists, so the
    // onboarding flag is written there.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
    bindings.appLock.coordinator = harness.coordinator;
    bindings.appLock.loop = &harness.loop;
    bindings.appLock.uptime = [this] { return harness.loop.now(); };
    bindings.configurationError = [this] { return configurationError; };
    bindings.operationError = [this] { return operationError; };
    bindings.clearOperationError = [this] {
      operationError.reset();
      bindings.notifyChanged();
    };
    bindings.settingsRequested = [this] { return settingsRequested; };
    bindings.clearSettingsRequested = [this] {
      settingsRequested = false;
      bindings.notifyChanged();
    };
    // Switching protection has no effect in these tests.
    bindings.setProtection = [](bool) {};
  }

  // Can be called again after window.reset() to simulate the next start; the settings folder
  // persists in between.
  void open() {
    window = std::make_unique<ui::MainWindow>(bindings);
    window->show();
    processEvents();
  }
  ui::FirstRunRootView* root() const { return window->root(); }

  // Declared first and destroyed last, so the settings path stays valid for every window the
  // fixture opens.
  QTemporaryDir config;
  CoordinatorHarness harness;
  ui::MainWindowBindings bindings;
  std::optional<std::string> configurationError;
  std::optional<std::string> operationError;
  bool settingsRequested = false;
  // Declared last, so the window is destroyed before the bindings and harness it uses.
  std::unique_ptr<ui::MainWindow> window;
};

void click(QWidget* root, const QString& name) {
  QPushButton* button = nullptr;
  // Several buttons can share a name across pages, so the last visible one is clicked; findNamed
  // would return null for a duplicate.
  for (auto* candidate : findAllNamed<QPushButton>(root, name)) {
    if (candidate->isVisible()) {
      button = candidate;
    }
  }
  ASSERT_NE(button, nullptr) << name.toStdString();
  QTest::mouseClick(button, Qt::LeftButton);
  processEvents();
}

TEST(FirstRunRoot, FreshUserSeesTheGuideOnceAndSetUpLaterIsRemembered) {
  WindowFixture f(configurationWith(false, {}));
  f.open();
  ASSERT_TRUE(f.root()->isShowingSetup());
  EXPECT_FALSE(ui::isOnboardingCompleted());
  click(f.window.get(), "Set Up Later");
  EXPECT_FALSE(f.root()->isShowingSetup());
  ASSERT_NE(f.root()->content(), nullptr);
  EXPECT_TRUE(ui::isOnboardingCompleted());
  // The flag is stored under organisation and application "Quellmar" with the key
  // "onboarding.completed.v1".
  EXPECT_TRUE(QSettings(QSettings::IniFormat, QSettings::UserScope, "Quellmar", "Quellmar")
                  .value("onboarding.completed.v1")
                  .toBool());

  // The next start goes straight to the main content, although nothing is protected.
  f.window.reset();
  f.open();
  EXPECT_FALSE(f.root()->isShowingSetup());
}

TEST(FirstRunRoot, ExistingSettingsOrAnUnreadableFileSkipTheGuide) {
  WindowFixture withApps(
      configurationWith(false, {protectedApp("org.example.Mail.desktop", "Mail")}));
  withApps.open();
  EXPECT_FALSE(withApps.root()->isShowingSetup());

  // A configuration error also skips the guide, even with nothing saved.
  WindowFixture broken(configurationWith(false, {}),
                       "Saved protection settings could not be loaded.");
  broken.open();
  EXPECT_FALSE(broken.root()->isShowingSetup());
  // The post is delivered by the event loop, so events are processed before checking.
  ui::ShowSetupNotifier::post();  // ignored while the settings file failed to load
  processEvents();
  EXPECT_FALSE(broken.root()->isShowingSetup());
}

TEST(FirstRunRoot, ShowSetupReopensTheGuideAtTheFirstStep) {
  WindowFixture f(configurationWith(true, {protectedApp("org.example.Mail.desktop", "Mail")}));
  f.open();
  ASSERT_FALSE(f.root()->isShowingSetup());
  ui::ShowSetupNotifier::post();
  processEvents();
  ASSERT_TRUE(f.root()->isShowingSetup());
  EXPECT_EQ(f.root()->guide()->step(), ui::SetupStep::welcome);
  EXPECT_NE(findNamed(f.window.get(), "Review Setup"), nullptr);
  click(f.window.get(), "Close Guide");
  EXPECT_FALSE(f.root()->isShowingSetup());
}

TEST(FirstRunRoot, SettingsRequestHidesTheGuideWithoutRememberingIt) {
  WindowFixture f(configurationWith(false, {}));
  f.open();
  ASSERT_TRUE(f.root()->isShowingSetup());
  // A settings request hides the guide and shows Settings. It is cleared through
  // clearSettingsRequested, and onboarding is not marked complete.
  f.settingsRequested = true;
  f.bindings.notifyChanged();
  processEvents();
  EXPECT_FALSE(f.root()->isShowingSetup());
  ASSERT_NE(f.root()->content(), nullptr);
  EXPECT_EQ(f.root()->content()->destination(), ui::Destination::settings);
  EXPECT_FALSE(f.settingsRequested);
  EXPECT_FALSE(ui::isOnboardingCompleted());
}

TEST(ContentView, SidebarSettingsRequestAndDeselection) {
  WindowFixture f(configurationWith(false, {protectedApp("org.example.Mail.desktop", "Mail")}));
  f.open();
  ui::ContentView* content = f.root()->content();
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->currentPage(), content->appLockPage());
  EXPECT_EQ(content->sidebar()->width(), 176);
  content->setDestination(ui::Destination::about);
  EXPECT_TRUE(showsText(f.window.get(), "Only you get in."));
  // Which build runs, under which licence, and where it comes from.
  EXPECT_TRUE(showsText(f.window.get(), QString::fromLatin1(kQuellmarVersion)));
  EXPECT_FALSE(QString::fromLatin1(kQuellmarVersion).isEmpty());
  EXPECT_TRUE(showsText(f.window.get(), "GNU GPL 3.0 or later"));
  QLabel* homepage = findNamed<QLabel>(f.window.get(), "Homepage");
  ASSERT_NE(homepage, nullptr);
  EXPECT_TRUE(homepage->text().contains(QString::fromLatin1(kQuellmarHomepage)));
  EXPECT_TRUE(homepage->openExternalLinks());

  f.settingsRequested = true;  // "Settings…" while About is shown
  f.bindings.notifyChanged();
  processEvents();
  EXPECT_EQ(content->destination(), ui::Destination::settings);
  EXPECT_FALSE(f.settingsRequested);

  // Clearing the sidebar selection leaves no destination, while the App Lock page stays current.
  content->sidebar()->clearSelection();
  processEvents();
  EXPECT_EQ(content->destination(), std::nullopt);
  EXPECT_EQ(content->currentPage(), content->appLockPage());
}

TEST(ContentView, PrivacySheetClosesOnEscapeLikeDone) {
  WindowFixture f(configurationWith(false, {protectedApp("org.example.Mail.desktop", "Mail")}));
  f.open();
  ui::ContentView* content = f.root()->content();
  content->setDestination(ui::Destination::settings);
  processEvents();
  click(f.window.get(), "Privacy & Permissions…");
  QDialog* sheet = content->privacySheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(showsText(sheet,
                        "Your system handles authentication. Quellmar does not store your "
                        "password."));
  QTest::keyClick(sheet, Qt::Key_Escape);
  processEvents();
  // After Escape the sheet may be deleted or only hidden, so both count as closed.
  EXPECT_TRUE(content->privacySheet() == nullptr || !content->privacySheet()->isVisible());
  click(f.window.get(), "Privacy & Permissions…");
  ASSERT_NE(content->privacySheet(), nullptr);
  click(content->privacySheet(), "Done");
  EXPECT_TRUE(content->privacySheet() == nullptr || !content->privacySheet()->isVisible());
}

// Settings shows each of its sections the same way: a small header above a card, no native group
// box beside the cards.
TEST(ContentView, SettingsSectionsShareOneStyle) {
  WindowFixture f(configurationWith(false, {protectedApp("org.example.Mail.desktop", "Mail")}));
  auto service = std::make_shared<FakeLoginItemService>(LoginItemStatus::disabled);
  auto authenticator = std::make_shared<FakeAuthenticator>();
  // The factory takes the compact flag and builds the real section on a fake login-item service,
  // so Settings has a checkbox to find.
  f.bindings.makeLaunchAtLoginSection = [&](bool compact) -> QWidget* {
    return new LaunchAtLoginSection(compact, f.harness.loop, nullptr,
                                    LaunchAtLoginController::create(service, authenticator), [] {});
  };
  f.open();
  ui::ContentView* content = f.root()->content();
  ASSERT_NE(content, nullptr);
  content->setDestination(ui::Destination::settings);
  processEvents();
  QWidget* page = content->currentPage();
  EXPECT_TRUE(page->findChildren<QGroupBox*>().isEmpty());
  // Walks up the parents until it meets a CardFrame or runs out of parents.
  const auto inCard = [](const QWidget* widget) {
    for (auto* up = widget->parentWidget(); up; up = up->parentWidget()) {
      if (qobject_cast<const ui::CardFrame*>(up)) {
        return true;
      }
    }
    return false;
  };
  // Settings is expected to hold a single checkbox, the launch-at-login one.
  auto* launch = page->findChild<QCheckBox*>();
  ASSERT_NE(launch, nullptr);
  EXPECT_TRUE(inCard(launch));
  QPushButton* privacy = findNamed<QPushButton>(page, "Privacy & Permissions…");
  ASSERT_NE(privacy, nullptr);
  EXPECT_TRUE(inCard(privacy));
  for (const char* header : {"Startup", "Privacy"}) {
    EXPECT_TRUE(showsText(page, header)) << header;
  }
}

TEST(ContentView, EachOpenFailureShowsTheAlertAndDismissingClearsIt) {
  WindowFixture f(configurationWith(false, {protectedApp("org.example.Mail.desktop", "Mail")}));
  f.open();
  for (const char* message :
       {"This app is no longer installed. Reinstall it or remove it from "
        "Protected Apps.",
        "The system could not open this app. Try opening it from your app menu."}) {
    // Each message is set as the operation error and announced, and it must appear as the
    // informative text of the alert.
    f.operationError = message;
    f.bindings.notifyChanged();
    processEvents();
    QMessageBox* alert = f.root()->operationAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), "Couldn’t open app");
    EXPECT_EQ(alert->informativeText(), message);
    // Escape dismisses the alert, which calls clearOperationError and resets the field before the
    // next message.
    QTest::keyClick(alert, Qt::Key_Escape);  // any dismissal clears it
    processEvents();
    EXPECT_FALSE(f.operationError.has_value());
  }
}

}  // namespace
}  // namespace quellmar::testing
