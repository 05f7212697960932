// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <set>

#include "LanguageSwitch.h"
#include "coordinator/AuthenticationPurpose.h"
#include "model/AppRelockRule.h"
#include "support/CoordinatorHarness.h"
#include "text/QtTranslation.h"
#include "text/Translation.h"

namespace quellmar::testing {
namespace {

class GermanCatalogue : public ::testing::Test {
 protected:
  void SetUp() override { useLanguage(QUELLMAR_LOCALE_BUILD_DIR, "de"); }
  void TearDown() override { useSourceLanguage(); }
};

TEST_F(GermanCatalogue, CoreAndShellTextsComeInGerman) {
  useSourceLanguage();
  ASSERT_EQ(tx("Protection is on"), "Protection is on");
  useLanguage(QUELLMAR_LOCALE_BUILD_DIR, "de");

  EXPECT_EQ(tx("Protection is on"), "Schutz ist an");
  EXPECT_EQ(std::string(title(AppRelockRule::never)), "Nie");
  EXPECT_EQ((AuthenticationRequest{AuthenticationPurpose::unlockApp, "Mail"}.reason()),
            "Mail mit Quellmar entsperren.");
  EXPECT_EQ(qtx("Lock All Apps Now"), QStringLiteral("Alle Apps jetzt sperren"));

  // The coordinator speaks the user's language from its first status on.
  CoordinatorHarness harness(configurationWith(true, {}));
  EXPECT_EQ(harness->status(), "Schutz ist an");
}

// The status after Lock All Apps Now follows the hides as they answer, whatever language its
// sentences are in: Mail quit while Notes, which had refused to hide under Mail's shield, was
// asked again; Lock All came before that answer, which then hid Notes.
TEST_F(GermanCatalogue, TheLockAllStatusFollowsTheHidesThatAnswerLater) {
  CoordinatorHarness h(configurationWith(true, {protectedApp("org.example.Notes", "Notes"),
                                                protectedApp("org.example.Mail", "Mail")}));
  const auto notes = h.launch("org.example.Notes", 501);
  const auto mail = h.launch("org.example.Mail", 601);
  auto& apps = *h.applications;
  apps.hideTiming = FakeApplications::HideTiming::waitForTest;
  apps.setRefusesHide(notes, true);
  h.bringToFront(mail);
  h->hideLockedApps(mail);
  h.settle();
  apps.answerHides();
  h.settle();
  ASSERT_TRUE(h->hideFailures().contains(notes));

  apps.setRefusesHide(notes, false);
  apps.quit(mail);
  h->handleTermination(mail);
  h->hideLockedApps(std::nullopt);
  h->lockAllNow();
  EXPECT_EQ(h->status(),
            "Quellmar konnte einige geschützte Fenster nicht ausblenden. Schließen oder "
            "verbergen Sie sie in den betroffenen Apps.");
  h.settle();
  apps.answerHides();
  h.settle();
  EXPECT_TRUE(h->hideFailures().empty());
  EXPECT_EQ(h->status(), "Alle Apps gesperrt");
}

TEST_F(GermanCatalogue, PluralFormsFollowTheCount) {
  EXPECT_EQ(nqtx("%1 app", "%1 apps", 1).arg(1), QStringLiteral("1 App"));
  EXPECT_EQ(nqtx("%1 app", "%1 apps", 2).arg(2), QStringLiteral("2 Apps"));
  EXPECT_EQ(nqtx("%1 app", "%1 apps", 0).arg(0), QStringLiteral("0 Apps"));
}

// Qt's own dialogs and buttons ask Qt's translator; the catalogue answers them.
TEST_F(GermanCatalogue, QtsOwnButtonTextsComeThroughTheCatalogue) {
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
  // A text the catalogue lacks is left to the next translator or the source.
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Not in any catalogue"),
            QStringLiteral("Not in any catalogue"));
}

TEST_F(GermanCatalogue, DesktopEntryCarriesTheTranslation) {
  QFile entry(QStringLiteral(QUELLMAR_TRANSLATED_DESKTOP));
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(entry.readAll());
  EXPECT_TRUE(text.contains(QStringLiteral("\nComment=Keep chosen apps private")));
  EXPECT_TRUE(text.contains(
      QStringLiteral("\nComment[de]=Ausgewählte Apps mit Ihrem Systempasswort schützen")));
  EXPECT_TRUE(text.contains(QStringLiteral("\nName[de]=Alle Apps jetzt sperren")));
}

}  // namespace
}  // namespace quellmar::testing
