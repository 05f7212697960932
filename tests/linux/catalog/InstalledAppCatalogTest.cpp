// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QSignalSpy>
#include <QThread>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "DesktopEntryFixture.h"
#include "services/InstalledAppCatalog.h"

namespace quellmar {
namespace {

using test::DesktopEntryFixture;

std::vector<std::string> identifiers(const std::vector<InstalledApp>& apps) {
  std::vector<std::string> ids;
  for (const auto& app : apps) {
    ids.push_back(app.bundleIdentifier);
  }
  return ids;
}

class CatalogTest : public DesktopEntryFixture {
 protected:
  // The running apps the catalog asks for; tests change it between scans.
  std::vector<RunningRegularApplication> running;

  std::unique_ptr<InstalledAppCatalog> makeCatalog() {
    return std::make_unique<InstalledAppCatalog>([this] { return running; });
  }

  // Waits for the background scan to publish; the worker reads real files, so this waits on the
  // event loop with a deadline.
  static void refreshAndWait(InstalledAppCatalog& catalog) {
    QSignalSpy loading(&catalog, &InstalledAppCatalog::isLoadingChanged);
    catalog.refresh();
    ASSERT_TRUE(catalog.isLoading());
    while (catalog.isLoading()) {
      ASSERT_TRUE(loading.wait(10000)) << "scan did not finish";
    }
  }
};

TEST_F(CatalogTest, ScanRunsInTheBackgroundAndPublishesOnTheMainThread) {
  write(systemApps() + "/org.example.One.desktop", entry("One"));
  write(systemApps() + "/org.example.Two.desktop", entry("Two"));
  auto catalog = makeCatalog();

  std::vector<QThread*> publishedOn;
  std::vector<bool> loadingWhenPublished;
  QObject::connect(catalog.get(), &InstalledAppCatalog::appsChanged, [&] {
    publishedOn.push_back(QThread::currentThread());
    loadingWhenPublished.push_back(catalog->isLoading());
  });
  QSignalSpy loading(catalog.get(), &InstalledAppCatalog::isLoadingChanged);

  catalog->refresh();
  catalog->refresh();  // ignored: one scan at a time
  EXPECT_TRUE(catalog->isLoading());
  EXPECT_TRUE(catalog->apps().empty());
  ASSERT_TRUE(loading.wait(10000));
  while (catalog->isLoading()) {
    ASSERT_TRUE(loading.wait(10000));
  }
  QCoreApplication::processEvents();

  EXPECT_EQ(loading.count(), 2);  // on, then off: one scan
  EXPECT_EQ(publishedOn, std::vector<QThread*>{QCoreApplication::instance()->thread()});
  EXPECT_EQ(loadingWhenPublished, std::vector<bool>{true});  // apps first, then isLoading
  EXPECT_EQ(identifiers(catalog->apps()),
            (std::vector<std::string>{"org.example.One.desktop", "org.example.Two.desktop"}));

  // A later scan sees later changes.
  ASSERT_TRUE(QFile::remove(systemApps() + "/org.example.One.desktop"));
  refreshAndWait(*catalog);
  EXPECT_EQ(identifiers(catalog->apps()), std::vector<std::string>{"org.example.Two.desktop"});
}

TEST_F(CatalogTest, DestroyingTheCatalogDuringAScanPublishesNothing) {
  for (int i = 0; i < 200; ++i) {
    write(systemApps() + QString("/org.example.App%1.desktop").arg(i), entry("App"));
  }
  auto catalog = makeCatalog();
  int published = 0;
  QObject::connect(catalog.get(), &InstalledAppCatalog::appsChanged, [&] { ++published; });
  catalog->refresh();
  catalog.reset();
  QCoreApplication::processEvents();
  EXPECT_EQ(published, 0);
}

TEST_F(CatalogTest, RunningAppsAddLocationsAndUnlockNoDisplayEntries) {
  write(systemApps() + "/org.example.Tray.desktop", entry("Tray", "NoDisplay=true\n"));
  const QString download = write(elsewhere() + "/org.example.Portable.desktop", entry("Portable"));
  write(systemApps() + "/org.example.Dup.desktop", entry("Installed copy"));
  const QString dupElsewhere = write(elsewhere() + "/org.example.Dup.desktop", entry("Other copy"));
  auto catalog = makeCatalog();

  refreshAndWait(*catalog);
  EXPECT_EQ(identifiers(catalog->apps()), std::vector<std::string>{"org.example.Dup.desktop"});

  running = {{"org.example.Tray.desktop", std::nullopt},
             {"org.example.Portable.desktop", url(download)},
             {"org.example.Dup.desktop", url(dupElsewhere)},
             {std::nullopt, std::nullopt}};
  refreshAndWait(*catalog);
  ASSERT_EQ(identifiers(catalog->apps()),
            (std::vector<std::string>{"org.example.Dup.desktop", "org.example.Portable.desktop",
                                      "org.example.Tray.desktop"}));
  EXPECT_EQ(catalog->apps()[0].url, url(systemApps() + "/org.example.Dup.desktop"));
  EXPECT_EQ(catalog->apps()[1].url, url(download));

  // After the tray app quits, the next scan drops it.
  running.clear();
  refreshAndWait(*catalog);
  EXPECT_EQ(identifiers(catalog->apps()), std::vector<std::string>{"org.example.Dup.desktop"});
}

TEST_F(CatalogTest, ChosenAppsWinWhileValidAndComeBackWithTheirFile) {
  write(systemApps() + "/org.example.Editor.desktop", entry("Editor"));
  const QString chosen = write(elsewhere() + "/org.example.Editor.desktop", entry("My Editor"));
  const QString copy = write(elsewhere() + "/copy/org.example.Editor.desktop", entry("Copy"));
  const QString refused = write(elsewhere() + "/link.desktop", "[Desktop Entry]\nType=Link\n");
  auto catalog = makeCatalog();
  refreshAndWait(*catalog);

  QSignalSpy changed(catalog.get(), &InstalledAppCatalog::appsChanged);
  auto accepted = catalog->addChosenApps({url(chosen), url(copy), url(refused)});
  EXPECT_EQ(changed.count(), 1);  // published at once
  ASSERT_EQ(accepted.size(), 1u);
  EXPECT_EQ(accepted[0].url, url(chosen));
  ASSERT_EQ(catalog->apps().size(), 1u);
  EXPECT_EQ(catalog->apps()[0].displayName, "My Editor");
  EXPECT_EQ(catalog->chosenApps().at("org.example.Editor.desktop"), url(chosen));

  // Deleted: the next scan falls back to the installed copy, but the choice is remembered.
  const QByteArray contents = entry("My Editor");
  ASSERT_TRUE(QFile::remove(chosen));
  refreshAndWait(*catalog);
  ASSERT_EQ(catalog->apps().size(), 1u);
  EXPECT_EQ(catalog->apps()[0].displayName, "Editor");
  EXPECT_EQ(catalog->chosenApps().count("org.example.Editor.desktop"), 1u);

  // Back at the same place: chosen again.
  write(chosen, contents);
  refreshAndWait(*catalog);
  ASSERT_EQ(catalog->apps().size(), 1u);
  EXPECT_EQ(catalog->apps()[0].url, url(chosen));
}

TEST_F(CatalogTest, AChosenAppWithoutAnInstalledCopyDropsOutWhenDeleted) {
  const QString chosen = write(elsewhere() + "/org.example.Solo.desktop", entry("Solo"));
  auto catalog = makeCatalog();
  ASSERT_EQ(catalog->addChosenApps({url(chosen)}).size(), 1u);
  EXPECT_EQ(identifiers(catalog->apps()), std::vector<std::string>{"org.example.Solo.desktop"});
  ASSERT_TRUE(QFile::remove(chosen));
  refreshAndWait(*catalog);
  EXPECT_TRUE(catalog->apps().empty());
}

TEST_F(CatalogTest, ResolveLocation) {
  const QString installed =
      write(systemApps() + "/kde/org.example.Viewer.desktop", entry("Viewer"));
  const QString moved = elsewhere() + "/org.example.Viewer.desktop";
  auto catalog = makeCatalog();
  const std::string id = "kde-org.example.Viewer.desktop";

  // Not scanned yet: found in the applications folders by its ID.
  EXPECT_EQ(catalog->resolveLocation(id, std::nullopt), url(installed));
  // A selected location is the only answer, even when a copy is installed.
  EXPECT_EQ(catalog->resolveLocation(id, url(moved)), std::nullopt);
  EXPECT_EQ(catalog->resolveLocation("org.example.Viewer.desktop", url(moved)), std::nullopt);
  write(moved, entry("Viewer"));
  EXPECT_EQ(catalog->resolveLocation("org.example.Viewer.desktop", url(moved)), url(moved));

  EXPECT_EQ(catalog->resolveLocation("org.example.Unknown.desktop", std::nullopt), std::nullopt);

  // Listed by a scan, the entry is found there, and checked again on every call.
  refreshAndWait(*catalog);
  ASSERT_EQ(catalog->apps().size(), 1u);
  EXPECT_EQ(catalog->resolveLocation(id, std::nullopt), url(installed));
  write(installed, "[Desktop Entry]\nType=Link\nURL=x\n");
  EXPECT_EQ(catalog->resolveLocation(id, std::nullopt), std::nullopt);
}

TEST_F(CatalogTest, ResolveLocationHonoursAHiddenEntryThatOwnsTheId) {
  write(systemApps() + "/org.example.Viewer.desktop", entry("Viewer"));
  write(homeApps() + "/org.example.Viewer.desktop", entry("Viewer", "Hidden=true\n"));
  auto catalog = makeCatalog();
  EXPECT_EQ(catalog->resolveLocation("org.example.Viewer.desktop", std::nullopt), std::nullopt);
}

TEST_F(CatalogTest, IconsComeFromTheThemeAndAreCachedUntilTheNextScan) {
  // A private icon theme with one icon, and an entry naming an image file directly.
  const QString themes = root() + "/icons";
  write(themes + "/quellmar-test/index.theme",
        "[Icon Theme]\nName=Test\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Fixed\n");
  QImage red(48, 48, QImage::Format_ARGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(QDir().mkpath(themes + "/quellmar-test/48x48/apps"));
  ASSERT_TRUE(red.save(themes + "/quellmar-test/48x48/apps/quellmar-fixture.png"));
  const QString imageFile = root() + "/picture.png";
  ASSERT_TRUE(red.save(imageFile));
  QIcon::setThemeSearchPaths({themes});
  QIcon::setThemeName("quellmar-test");

  write(systemApps() + "/org.example.Themed.desktop", entry("Themed", "Icon=quellmar-fixture\n"));
  write(systemApps() + "/org.example.File.desktop",
        entry("File", "Icon=" + imageFile.toUtf8() + "\n"));
  auto catalog = makeCatalog();

  auto themed = catalog->icon("org.example.Themed.desktop");
  ASSERT_TRUE(themed);
  EXPECT_EQ(themed->name(), "quellmar-fixture");
  auto file = catalog->icon("org.example.File.desktop");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->pixmap(48).toImage().pixelColor(10, 10), QColor(Qt::red));

  // Not found: none, and nothing cached, so a later call finds it once it is installed.
  EXPECT_EQ(catalog->icon("org.example.Later.desktop"), std::nullopt);
  write(systemApps() + "/org.example.Later.desktop", entry("Later", "Icon=quellmar-fixture\n"));
  EXPECT_TRUE(catalog->icon("org.example.Later.desktop"));

  // Cached: the same icon while the entry changes, until a scan is published.
  write(systemApps() + "/org.example.Themed.desktop",
        entry("Themed", "Icon=" + imageFile.toUtf8() + "\n"));
  EXPECT_EQ(catalog->icon("org.example.Themed.desktop")->cacheKey(), themed->cacheKey());
  refreshAndWait(*catalog);
  EXPECT_NE(catalog->icon("org.example.Themed.desktop")->cacheKey(), themed->cacheKey());

  QIcon::setThemeName(QString());
}

// An app installed while Quellmar runs (its icon first, then its entry, as a package puts them) is
// listed and drawn with its own icon without a refresh by hand, even when its icon name was looked
// up before it existed; one removed drops out the same way.
TEST_F(CatalogTest, AnAppInstalledOrRemovedWhileRunningIsSeenWithItsIcon) {
  const QString themes = root() + "/icons";
  write(themes + "/quellmar-test/index.theme",
        "[Icon Theme]\nName=Test\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Fixed\n");
  ASSERT_TRUE(QDir().mkpath(themes + "/quellmar-test/48x48/apps"));
  QIcon::setThemeSearchPaths({themes});
  QIcon::setThemeName("quellmar-test");
  write(systemApps() + "/org.example.One.desktop", entry("One"));
  auto catalog = makeCatalog();
  refreshAndWait(*catalog);
  EXPECT_TRUE(QIcon::fromTheme("quellmar-later").isNull()) << "looked up before it is installed";

  const auto waitForApps = [&](bool withLater) {
    QSignalSpy published(catalog.get(), &InstalledAppCatalog::appsChanged);
    const auto has = [&] {
      const auto ids = identifiers(catalog->apps());
      return std::find(ids.begin(), ids.end(), "org.example.Later.desktop") != ids.end();
    };
    while (has() != withLater) {
      if (!published.wait(10000)) {
        return false;
      }
    }
    return true;
  };
  QImage red(48, 48, QImage::Format_ARGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(themes + "/quellmar-test/48x48/apps/quellmar-later.png"));
  const QString later =
      write(systemApps() + "/org.example.Later.desktop", entry("Later", "Icon=quellmar-later\n"));
  ASSERT_TRUE(waitForApps(true)) << "the new app was not listed";
  const auto icon = catalog->icon("org.example.Later.desktop");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->pixmap(48).toImage().pixelColor(10, 10), QColor(Qt::red));

  ASSERT_TRUE(QFile::remove(later));
  EXPECT_TRUE(waitForApps(false)) << "the removed app stayed";
  QIcon::setThemeName(QString());
}

}  // namespace
}  // namespace quellmar
