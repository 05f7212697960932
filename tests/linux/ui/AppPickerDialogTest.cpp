// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <optional>

#include "DesktopEntryFixture.h"
#include "WidgetQueries.h"
#include "ui/AppPickerDialog.h"

namespace quellmar::testing {
namespace {

// Four installed apps in a private XDG tree, the catalog scanned, and a picker on top.
class AppPicker : public test::DesktopEntryFixture {
 protected:
  // Writes four desktop entries into the fixture's system application directory, then builds the
  // catalog and blocks until its first scan has finished. Every test therefore starts with a
  // filled catalog.
  void SetUp() override {
    DesktopEntryFixture::SetUp();
    write(systemApps() + "/org.example.Mail.desktop", entry("Mail"));
    write(systemApps() + "/org.example.Notes.desktop", entry("Notes"));
    write(systemApps() + "/org.example.Editor.desktop", entry("Éditeur"));
    write(systemApps() + "/org.example.Maps.desktop", entry("Maps"));
    catalog = std::make_unique<InstalledAppCatalog>();
    waitForScan([this] { catalog->refresh(); });
  }

  // The spy is attached before start runs, so an isLoadingChanged emitted during start is not
  // lost. The loop then waits, up to 10 s per signal, until the catalog stops loading. A failed
  // ASSERT here only returns from this helper.
  void waitForScan(const std::function<void()>& start) {
    QSignalSpy loading(catalog.get(), &InstalledAppCatalog::isLoadingChanged);
    start();
    while (catalog->isLoading()) {
      ASSERT_TRUE(loading.wait(10000)) << "scan did not finish";
    }
  }

  // existing holds the bundle identifiers the picker must leave out. The add callback stores its
  // apps in added. choose, when given, is passed to the dialog in place of its default file
  // chooser.
  void open(std::set<std::string> existing, ui::AppPickerDialog::ChooseFiles choose = {}) {
    dialog = std::make_unique<ui::AppPickerDialog>(
        *catalog, std::move(existing),
        [this](std::vector<ProtectedApp> apps) { added = std::move(apps); }, nullptr,
        std::move(choose));
    // Showing refreshes the catalog; the list stays while that scan runs.
    waitForScan([this] {
      dialog->show();
      processEvents();
    });
    // One more event pass, after the scan ends, lets the dialog rebuild its rows from the fresh
    // catalog before the test reads them.
    processEvents();
  }

  // Returns an empty list when the list widget is hidden, which is the case while the dialog shows
  // an empty-state message instead of rows.
  QStringList visibleNames() const {
    QStringList names;
    if (!shown(dialog->list())) {
      return names;
    }
    for (int i = 0; i < dialog->list()->count(); ++i) {
      names << dialog->list()->item(i)->text();
    }
    return names;
  }

  // Ticks the first row whose text matches exactly, by setting its check state directly. A missing
  // row is reported as a non-fatal failure.
  void tick(const QString& name) {
    for (int i = 0; i < dialog->list()->count(); ++i) {
      if (dialog->list()->item(i)->text() == name) {
        dialog->list()->item(i)->setCheckState(Qt::Checked);
        return;
      }
    }
    ADD_FAILURE() << "no row " << name.toStdString();
  }

  // selectAll makes the typed text replace the previous query. Typing an empty string sends no
  // keys, so the field is cleared explicitly in that case.
  void search(const QString& text) {
    auto* field = findNamed<QLineEdit>(dialog.get(), "Search installed apps");
    ASSERT_NE(field, nullptr);
    field->selectAll();
    QTest::keyClicks(field, text);
    if (text.isEmpty()) {
      field->clear();
    }
  }

  std::unique_ptr<InstalledAppCatalog> catalog;
  std::unique_ptr<ui::AppPickerDialog> dialog;
  // Stays nullopt until the dialog calls its add callback, so "never added" is told apart from
  // "added an empty list".
  std::optional<std::vector<ProtectedApp>> added;
};

// Mail is passed as already protected, so the picker lists only the other three apps, and
// searching "mail" leaves nothing to show.
TEST_F(AppPicker, SearchFiltersButTicksSurviveAndReturnAddsThem) {
  open({"org.example.Mail.desktop"});
  // Already protected apps are never offered, whatever the search.
  EXPECT_EQ(visibleNames(), QStringList({"Éditeur", "Maps", "Notes"}));
  search("mail");
  EXPECT_TRUE(showsText(dialog.get(), "No matching apps"));

  search("");
  tick("Notes");
  EXPECT_TRUE(showsText(dialog.get(), "1 selected"));
  search("  EDITEUR ");  // trimmed, case- and accent-insensitive
  EXPECT_EQ(visibleNames(), QStringList({"Éditeur"}));
  EXPECT_TRUE(showsText(dialog.get(), "1 selected"));  // Notes is hidden but still ticked
  tick("Éditeur");
  EXPECT_TRUE(showsText(dialog.get(), "2 selected"));

  // With two rows ticked, Return accepts the dialog and passes every ticked app, including Notes,
  // which the filter hides.
  QTest::keyClick(dialog.get(), Qt::Key_Return);
  ASSERT_TRUE(added.has_value());
  ASSERT_EQ(added->size(), 2u);
  EXPECT_EQ((*added)[0].bundleIdentifier, "org.example.Editor.desktop");  // catalog order
  EXPECT_EQ((*added)[0].displayName, "Éditeur");
  EXPECT_EQ((*added)[1].bundleIdentifier, "org.example.Notes.desktop");
  for (const auto& app : *added) {
    EXPECT_EQ(app.rule, AppRelockRule::whenYouLeave);
    EXPECT_FALSE(app.selectedLocation.has_value());
  }
  EXPECT_FALSE(dialog->isVisible());
}

// An empty existing set means all four apps are offered, but Add stays disabled and Return is
// ignored until at least one row is ticked.
TEST_F(AppPicker, ReturnDoesNothingUntilSomethingIsTickedAndEscapeCancels) {
  open({});
  auto* add = findNamed<QPushButton>(dialog.get(), "Add Apps");
  ASSERT_NE(add, nullptr);
  EXPECT_FALSE(add->isEnabled());
  EXPECT_TRUE(showsText(dialog.get(), "0 selected"));
  QTest::keyClick(dialog.get(), Qt::Key_Return);
  EXPECT_TRUE(dialog->isVisible());
  tick("Maps");
  EXPECT_TRUE(add->isEnabled());
  QTest::keyClick(dialog.get(), Qt::Key_Escape);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
  EXPECT_FALSE(added.has_value());
}

// With all four apps excluded, the headline reads "No more apps to add". A search of only spaces
// still counts as typed text and switches it to "No matching apps".
TEST_F(AppPicker, NothingToShowHeadlineDependsOnTheTypedText) {
  open({"org.example.Mail.desktop", "org.example.Notes.desktop", "org.example.Editor.desktop",
        "org.example.Maps.desktop"});
  EXPECT_TRUE(showsText(dialog.get(), "No more apps to add"));
  EXPECT_TRUE(showsText(dialog.get(), "Quellmar and essential recovery tools are excluded."));
  search("   ");
  EXPECT_TRUE(showsText(dialog.get(), "No matching apps"));
}

TEST_F(AppPicker, ChoosingEntriesTicksNewAppsAndExplainsWhatWasNotAdded) {
  const QString tool = write(elsewhere() + "/org.example.Tool.desktop", entry("Tool"));
  const QString hidden =
      write(elsewhere() + "/org.example.Helper.desktop", entry("Helper", "NoDisplay=true\n"));
  const QString mail = systemApps() + "/org.example.Mail.desktop";
  // One answer per chooser call. The first returns Tool and the NoDisplay Helper, of which only
  // Tool is accepted. The second returns Mail, which is already protected.
  std::vector<std::vector<QUrl>> answers = {{url(tool), url(hidden)}, {url(mail)}};
  int dialogsShown = 0;
  // The fake chooser calls done synchronously with the next answer. answers.at throws if the
  // chooser is opened a third time.
  open({"org.example.Mail.desktop"}, [&](QWidget*, std::function<void(std::vector<QUrl>)> done) {
    done(answers.at(std::size_t(dialogsShown++)));
  });
  search("zzz");
  QTest::mouseClick(findNamed<QPushButton>(dialog.get(), "Choose Apps…"), Qt::LeftButton);
  EXPECT_EQ(dialogsShown, 1);
  EXPECT_EQ(dialog->searchField()->text(), "");
  EXPECT_EQ(dialog->selection(), std::set<std::string>({"org.example.Tool.desktop"}));
  EXPECT_TRUE(showsText(dialog.get(),
                        "Some choices couldn’t be added. Quellmar, recovery tools, "
                        "background helpers, and tray-only apps aren’t "
                        "supported."));

  QTest::mouseClick(findNamed<QPushButton>(dialog.get(), "Choose Apps…"), Qt::LeftButton);
  EXPECT_TRUE(showsText(dialog.get(), "Those apps are already protected."));
  EXPECT_EQ(dialog->selection(), std::set<std::string>({"org.example.Tool.desktop"}));

  QTest::mouseClick(findNamed<QPushButton>(dialog.get(), "Add Apps"), Qt::LeftButton);
  ASSERT_TRUE(added.has_value());
  ASSERT_EQ(added->size(), 1u);
  // For an app picked from a file, selectedLocation holds the file's URL in fully encoded form.
  EXPECT_EQ((*added)[0].selectedLocation, url(tool).toString(QUrl::FullyEncoded).toStdString());
}

}  // namespace
}  // namespace quellmar::testing
