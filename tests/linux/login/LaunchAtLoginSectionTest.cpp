// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <memory>

#include "services/LaunchAtLoginController.h"
#include "services/SystemLoginItemService.h"
#include "support/FakeAuthenticator.h"
#include "support/FakeLoginItemService.h"
#include "tasks/VirtualTaskLoop.h"
#include "ui/LaunchAtLoginSection.h"
#include "ui/Style.h"

namespace quellmar {
namespace {

using testing::FakeAuthenticator;
using testing::FakeLoginItemService;

const QString kApproval = QStringLiteral(
    "Allow Quellmar in your desktop\u2019s autostart settings to finish enabling automatic "
    "launch.");
const QString kUnavailable = QStringLiteral(
    "Automatic launch is unavailable from this app location. Install Quellmar with its desktop "
    "entry and try again.");
const QString kFailure = QStringLiteral(
    "The login setting could not be changed. Check your desktop\u2019s autostart settings and try "
    "again.");

// Returns the first label under root whose text matches exactly, or nullptr. Hidden labels are
// found as well, which is why shows() checks visibility separately.
QLabel* labelWithText(const QWidget& root, const QString& text) {
  for (auto* label : root.findChildren<QLabel*>()) {
    if (label->text() == text) {
      return label;
    }
  }
  return nullptr;
}

// isVisibleTo(&root) asks whether the label would be visible once root is shown. This lets the
// checks work on sections that were never shown.
bool shows(const QWidget& root, const QString& text) {
  auto* label = labelWithText(root, text);
  return label && label->isVisibleTo(&root);
}

class LaunchAtLoginSectionTest : public ::testing::Test {
 protected:
  // Each call replaces service_ and authenticator_ with fresh fakes, so these members always
  // belong to the last section made. The final callback counts how often the section asks to open
  // the autostart folder.
  std::unique_ptr<LaunchAtLoginSection> make(LoginItemStatus status, bool compact = false) {
    service_ = std::make_shared<FakeLoginItemService>(status);
    authenticator_ = std::make_shared<FakeAuthenticator>();
    return std::make_unique<LaunchAtLoginSection>(
        compact, loop_, nullptr, LaunchAtLoginController::create(service_, authenticator_),
        [this] { ++settingsOpened_; });
  }

  // Takes the first checkbox under the section and also checks its caption, so every test that
  // uses it pins the section's wording.
  static QCheckBox& toggle(const QWidget& section) {
    auto* toggle = section.findChild<QCheckBox*>();
    EXPECT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text(), QStringLiteral("Launch Quellmar at login"));
    return *toggle;
  }
  // Likewise takes the first push button, the one that opens the autostart folder, and checks its
  // caption.
  static QPushButton& settingsButton(const QWidget& section) {
    auto* button = section.findChild<QPushButton*>();
    EXPECT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Open Autostart Folder"));
    return *button;
  }

  // Tasks started by the controller run on this loop. The tests drain it with runUntilIdle at the
  // points they inspect.
  VirtualTaskLoop loop_;
  std::shared_ptr<FakeLoginItemService> service_;
  std::shared_ptr<FakeAuthenticator> authenticator_;
  int settingsOpened_ = 0;
};

TEST_F(LaunchAtLoginSectionTest, ShowsWhatEachStatusCallsFor) {
  // Each row gives a status and what the section shows for it: ticked, enabled, the approval
  // caption, the unavailable caption and the settings button. For example, needsApproval shows a
  // ticked, enabled box with the approval caption and the button.
  const struct {
    LoginItemStatus status;
    bool on, enabled, approval, unavailable, button;
  } cases[] = {
      {LoginItemStatus::enabled, true, true, false, false, false},
      {LoginItemStatus::disabled, false, true, false, false, false},
      {LoginItemStatus::needsApproval, true, true, true, false, true},
      {LoginItemStatus::unavailable, false, false, false, true, true},
  };
  for (const auto& c : cases) {
    // Traced by number, because LoginItemStatus has no printer here.
    SCOPED_TRACE(static_cast<int>(c.status));
    auto section = make(c.status);
    EXPECT_EQ(toggle(*section).isChecked(), c.on);
    EXPECT_EQ(toggle(*section).isEnabled(), c.enabled);
    // The description caption shows for every status.
    EXPECT_TRUE(shows(*section, QStringLiteral("Reopens Quellmar after you sign in.")));
    EXPECT_EQ(shows(*section, kApproval), c.approval);
    EXPECT_EQ(shows(*section, kUnavailable), c.unavailable);
    EXPECT_EQ(settingsButton(*section).isVisibleTo(section.get()), c.button);
    // No failure caption appears before any change has been tried.
    EXPECT_FALSE(shows(*section, kFailure));
  }
}

TEST_F(LaunchAtLoginSectionTest, FullFormIsRowsForTheSettingsSectionAndCompactFormACard) {
  auto full = make(LoginItemStatus::disabled, false);
  // No box or headline of its own: the Settings page heads it like its other sections.
  EXPECT_EQ(full->findChild<QGroupBox*>(), nullptr);
  EXPECT_EQ(labelWithText(*full, QStringLiteral("Startup")), nullptr);
  EXPECT_FALSE(full->isCompact());

  auto compact = make(LoginItemStatus::disabled, true);
  EXPECT_EQ(compact->findChild<QGroupBox*>(), nullptr);
  // Only the compact form has the card, found by its object name.
  auto* card = compact->findChild<QFrame*>(QStringLiteral("launchAtLoginCard"));
  ASSERT_NE(card, nullptr);
  auto* headline = labelWithText(*compact, QStringLiteral("Startup"));
  ASSERT_NE(headline, nullptr);
  // The layout index 0 means the headline sits above every other item in the card.
  EXPECT_EQ(card->layout()->indexOf(headline), 0) << "the headline comes first";
  EXPECT_EQ(card->layout()->spacing(), 12);
  EXPECT_EQ(card->layout()->contentsMargins(), QMargins(16, 16, 16, 16));
  EXPECT_EQ(card->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
}

TEST_F(LaunchAtLoginSectionTest, TurningOffAsksAndSpringsBackWhenRefused) {
  auto section = make(LoginItemStatus::enabled);
  // The click asks the authenticator. The FakeAuthenticator keeps the prompt open until answer()
  // is called, so the change is still in progress after the loop drains.
  toggle(*section).click();
  loop_.runUntilIdle();
  EXPECT_EQ(authenticator_->reasons(),
            std::vector<std::string>{"Stop launching Quellmar automatically at login."});
  EXPECT_TRUE(toggle(*section).isChecked()) << "the toggle follows the status, not the click";
  EXPECT_FALSE(toggle(*section).isEnabled()) << "disabled while the change is in progress";

  // Refusing the prompt leaves the box ticked, enables it again and shows no failure. The service
  // was never asked to change anything.
  authenticator_->answer(false);
  loop_.runUntilIdle();
  EXPECT_TRUE(toggle(*section).isChecked());
  EXPECT_TRUE(toggle(*section).isEnabled());
  EXPECT_FALSE(shows(*section, kFailure));
  EXPECT_TRUE(service_->requests.empty());
}

TEST_F(LaunchAtLoginSectionTest, AFailedChangeShowsTheErrorAndTheSettingsButton) {
  auto section = make(LoginItemStatus::disabled);
  // From here every setEnabled call on the fake fails with this text. The section answers with its
  // fixed kFailure caption.
  service_->failure = "No space left on device";
  toggle(*section).click();
  loop_.runUntilIdle();
  // The box stays unticked, because the fake's status never moved.
  EXPECT_FALSE(toggle(*section).isChecked());
  auto* error = labelWithText(*section, kFailure);
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(error->isVisibleTo(section.get()));
  // The warning red that reads on the section's surfaces.
  EXPECT_EQ(error->palette().color(QPalette::WindowText),
            ui::destructiveColour(error->parentWidget()->palette()));
  ASSERT_TRUE(settingsButton(*section).isVisibleTo(section.get()));
  // The click calls the callback given in make(), exactly once.
  settingsButton(*section).click();
  EXPECT_EQ(settingsOpened_, 1);

  // A status refresh alone does not clear the failure caption.
  section->controller().refreshStatus();
  EXPECT_TRUE(shows(*section, kFailure)) << "stays until the next change starts";
}

TEST_F(LaunchAtLoginSectionTest, RefreshesWhenShownAndWhenQuellmarBecomesActive) {
  auto section = make(LoginItemStatus::needsApproval);
  // The system's status changes behind the section's back. The section keeps showing approval
  // until something refreshes it.
  service_->current = LoginItemStatus::enabled;
  EXPECT_TRUE(shows(*section, kApproval));
  // Showing the section refreshes it, so it reads the new enabled status and drops the approval
  // caption.
  section->show();
  EXPECT_FALSE(shows(*section, kApproval));

  service_->current = LoginItemStatus::disabled;
  // Going inactive does not refresh, while becoming active does: the box keeps the old state, then
  // follows disabled.
  Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
  EXPECT_TRUE(toggle(*section).isChecked());
  Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
  EXPECT_FALSE(toggle(*section).isChecked());
}

// The Settings page and the first-run guide each own a controller over the same system state.
TEST_F(LaunchAtLoginSectionTest, TwoSectionsAgreeAfterTheirNextRefresh) {
  // Both sections use the real SystemLoginItemService, pointed into a temporary folder through
  // XDG_CONFIG_HOME and XDG_DATA_HOME. What one section writes, the other reads from disk.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The old values are kept so they can be put back at the end of the test.
  const QByteArray savedConfigHome = qgetenv("XDG_CONFIG_HOME");
  const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
  qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
  // Quellmar's own desktop entry, installed for this user only.
  ASSERT_TRUE(QDir().mkpath(dir.filePath("data/applications")));
  // QUELLMAR_DESKTOP_ENTRY is a path defined at build time. Without the entry installed, the
  // service reports unavailable and the toggle would be disabled.
  ASSERT_TRUE(QFile::copy(QStringLiteral(QUELLMAR_DESKTOP_ENTRY),
                          dir.filePath("data/applications/io.quellmar.Quellmar.desktop")));
  auto authenticator = std::make_shared<FakeAuthenticator>();
  // Both sections share one authenticator, but each has a controller and a service of its own.
  LaunchAtLoginSection settings(
      false, loop_, nullptr,
      LaunchAtLoginController::create(std::make_shared<SystemLoginItemService>(), authenticator),
      [] {});
  LaunchAtLoginSection guide(
      true, loop_, nullptr,
      LaunchAtLoginController::create(std::make_shared<SystemLoginItemService>(), authenticator),
      [] {});
  EXPECT_NE(&settings.controller(), &guide.controller());
  ASSERT_FALSE(toggle(guide).isChecked());
  ASSERT_TRUE(toggle(guide).isEnabled());

  // Turning on completes without the test ever answering the authenticator, unlike turning off.
  toggle(guide).click();
  loop_.runUntilIdle();
  EXPECT_TRUE(toggle(guide).isChecked());
  // The settings section has not refreshed yet, so it still shows the old state.
  EXPECT_FALSE(toggle(settings).isChecked());
  // Becoming active makes the settings section read the entry the guide wrote.
  Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
  EXPECT_TRUE(toggle(settings).isChecked());
  // Put back the XDG variables saved at the start of the test.
  qputenv("XDG_CONFIG_HOME", savedConfigHome);
  qputenv("XDG_DATA_HOME", savedDataHome);
}

}  // namespace
}  // namespace quellmar

// The QApplication must exist before any widget is built in a test. It is created before gtest
// parses the arguments.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

namespace quellmar {
namespace {

// The captions wrap across the whole width and get every line's height, in both forms.
TEST_F(LaunchAtLoginSectionTest, CaptionsTakeTheFullWidthAndAllTheirLines) {
  for (const bool compact : {false, true}) {
    SCOPED_TRACE(compact ? "compact" : "full");
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    // With the unavailable status, the long kUnavailable caption is shown in both forms.
    auto section = make(LoginItemStatus::unavailable, compact);
    column->addWidget(section.get());
    column->addStretch(1);
    // At 440 pixels wide the caption needs more than one line.
    window.resize(440, 600);
    window.show();
    // Several passes let the layout requests queued by show() and resize() settle before anything
    // is measured.
    for (int i = 0; i < 3; ++i) {
      QApplication::processEvents();
    }
    auto* caption = labelWithText(*section, kUnavailable);
    ASSERT_NE(caption, nullptr);
    ASSERT_TRUE(caption->isVisible());
    // Two lines or more at this width, so a one-line height would cut it.
    EXPECT_GT(caption->heightForWidth(caption->width()), caption->fontMetrics().height() * 3 / 2);
    // The actual height covers the height needed for the actual width, so no line is cut off.
    EXPECT_GE(caption->height(), caption->heightForWidth(caption->width()));
    // The caption spans the section's width, less at most 60 pixels of margins.
    EXPECT_GE(caption->width(), section->width() - 60);
  }
}

}  // namespace
}  // namespace quellmar
