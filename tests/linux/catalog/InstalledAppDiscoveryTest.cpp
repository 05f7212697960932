// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "DesktopEntryFixture.h"
#include "model/SupportedApplication.h"
#include "services/InstalledAppDiscovery.h"

namespace quellmar {
namespace {

using test::DesktopEntryFixture;

class DiscoveryTest : public DesktopEntryFixture {
 protected:
  // Builds the context from the current search roots, so an environment change made earlier in a
  // test takes effect. The running set is what lets a NoDisplay entry through, and
  // kOwnBundleIdentifier is the program's own identifier.
  DesktopEntryContext context(std::unordered_set<std::string> running = {}) const {
    return {applicationSearchRoots(), std::string(kOwnBundleIdentifier), std::move(running)};
  }
  // Reads the roots again on every call. Locations in extra are read after every root, so an
  // installed entry with the same identifier wins over them.
  std::vector<InstalledApp> scan(std::unordered_set<std::string> running = {},
                                 std::vector<QUrl> extra = {}) const {
    return discoverApps(applicationSearchRoots(), context(std::move(running)), extra);
  }
  // Keys apps by bundleIdentifier. emplace keeps the first app if an identifier repeats, so tests
  // that use it also check the size.
  static std::map<std::string, InstalledApp> byId(const std::vector<InstalledApp>& apps) {
    std::map<std::string, InstalledApp> map;
    for (const auto& app : apps) {
      map.emplace(app.bundleIdentifier, app);
    }
    return map;
  }
};

// The fixture's variables give home first, then local and system in the order XDG_DATA_DIRS lists
// them.
TEST_F(DiscoveryTest, SearchRootsFollowTheXdgVariables) {
  EXPECT_EQ(applicationSearchRoots(),
            (std::vector<QString>{homeApps(), localApps(), systemApps()}));

  // The relative entry and the empty entry between the two colons are dropped. The trailing slash
  // on "/system/" still yields systemApps(), with no doubled separator.
  qputenv("XDG_DATA_DIRS", "relative/share::" + QFile::encodeName(root()) + "/system/");
  // An empty XDG_DATA_HOME counts as unset, so the home root becomes
  // $HOME/.local/share/applications.
  qputenv("XDG_DATA_HOME", "");
  qputenv("HOME", QFile::encodeName(root() + "/user"));
  EXPECT_EQ(applicationSearchRoots(),
            (std::vector<QString>{root() + "/user/.local/share/applications", systemApps()}));

  // With XDG_DATA_DIRS unset, the defaults /usr/local/share and /usr/share follow the home root.
  qunsetenv("XDG_DATA_DIRS");
  EXPECT_EQ(applicationSearchRoots(),
            (std::vector<QString>{root() + "/user/.local/share/applications",
                                  "/usr/local/share/applications", "/usr/share/applications"}));
}

// An identifier is the path below its root with each '/' turned into '-'. For example,
// kde/konsole-like.desktop becomes kde-konsole-like.desktop, and vendor/tools/deep.desktop becomes
// vendor-tools-deep.desktop.
TEST_F(DiscoveryTest, IdentifiersFollowTheDesktopEntryRules) {
  write(systemApps() + "/org.example.Editor.desktop", entry("Editor"));
  write(systemApps() + "/kde/konsole-like.desktop", entry("Console"));
  write(systemApps() + "/vendor/tools/deep.desktop", entry("Deep"));
  // The same ID in several folders: the first folder in precedence order wins.
  write(systemApps() + "/org.example.Shared.desktop", entry("System copy"));
  // Local beats system for Shared because local precedes system in XDG_DATA_DIRS, and home beats
  // local for Both.
  write(localApps() + "/org.example.Shared.desktop", entry("Local copy"));
  write(homeApps() + "/org.example.Both.desktop", entry("Home copy"));
  write(localApps() + "/org.example.Both.desktop", entry("Local copy"));
  // A subfolder entry and a flat one mapping to one ID: the flat path sorts first.
  write(homeApps() + "/x/y.desktop", entry("Nested"));
  // x/y.desktop and x-y.desktop both map to x-y.desktop, so only one of them can be listed.
  write(homeApps() + "/x-y.desktop", entry("Flat"));

  auto apps = byId(scan());
  // Nine files collapse to six identifiers, because Shared, Both and x-y each appear twice.
  ASSERT_EQ(apps.size(), 6u);
  EXPECT_EQ(apps.at("org.example.Editor.desktop").url,
            url(systemApps() + "/org.example.Editor.desktop"));
  EXPECT_EQ(apps.at("kde-konsole-like.desktop").url,
            url(systemApps() + "/kde/konsole-like.desktop"));
  EXPECT_EQ(apps.at("vendor-tools-deep.desktop").displayName, "Deep");
  EXPECT_EQ(apps.at("org.example.Shared.desktop").displayName, "Local copy");
  EXPECT_EQ(apps.at("org.example.Both.desktop").displayName, "Home copy");
  EXPECT_EQ(apps.at("x-y.desktop").displayName, "Flat");

  const auto folders = applicationSearchRoots();
  EXPECT_EQ(desktopFileId(systemApps() + "/kde/konsole-like.desktop", folders),
            "kde-konsole-like.desktop");
  // Outside every root, the identifier is just the file name, so the sub/ folder adds no prefix.
  EXPECT_EQ(desktopFileId(elsewhere() + "/sub/tool.desktop", folders), "tool.desktop");
  // findDesktopFile goes the other way: a dash in the identifier can stand for a folder separator,
  // so kde-konsole-like.desktop is found under kde/.
  EXPECT_EQ(findDesktopFile("kde-konsole-like.desktop", folders),
            systemApps() + "/kde/konsole-like.desktop");
  EXPECT_EQ(findDesktopFile("org.example.Shared.desktop", folders),
            localApps() + "/org.example.Shared.desktop");
  EXPECT_EQ(findDesktopFile("missing.desktop", folders), std::nullopt);
  // An identifier with ".." that would climb out of a root to a real file gives no path.
  EXPECT_EQ(findDesktopFile("../system/applications/org.example.Editor.desktop", folders),
            std::nullopt);
}

// Each case here must be dropped by the walk and also refused by readApp when chosen by hand.
TEST_F(DiscoveryTest, RefusesWhatMustNotBeOffered) {
  struct Case {
    const char* file;
    QByteArray contents;
  };
  const std::vector<Case> refused = {
      {"link.desktop", "[Desktop Entry]\nType=Link\nName=Link\nURL=https://example.org\n"},
      {"directory.desktop", "[Desktop Entry]\nType=Directory\nName=Folder\n"},
      {"untyped.desktop", "[Desktop Entry]\nName=Untyped\nExec=/bin/true\n"},
      {"hidden.desktop", entry("Hidden", "Hidden=true\n")},
      {"tryexec.desktop", entry("Missing", "TryExec=quellmar-no-such-program-here\n")},
      {"malformed.desktop", "this is not a key file\n\x01\x02"},
      {"nogroup.desktop", "[Something Else]\nType=Application\nName=Other\nExec=/bin/true\n"},
      {"io.quellmar.Quellmar.desktop", entry("Quellmar")},
      {"com.apple.SecurityAgent.desktop", entry("Agent")},
      // Roles Quellmar never locks: by well-known ID, and by the entry's categories.
      {"polkit-gnome-authentication-agent-1.desktop", entry("Authentication Agent")},
      {"org.gnome.Nautilus.desktop", entry("Files")},
      {"org.example.Term.desktop", entry("Term", "Categories=System;TerminalEmulator;\n")},
      {"org.example.Files.desktop", entry("Files", "Categories=System;FileManager;\n")},
      {"org.example.Top.desktop", entry("Top", "Categories=System;Monitor;\n")},
      {"org.example.Tweaks.desktop", entry("Tweaks", "Categories=Settings;DesktopSettings;\n")},
      {"not-an-entry.txt", entry("Text file")},
  };
  // All cases go under the system root so that the walk reaches every one of them.
  for (const auto& c : refused) {
    write(systemApps() + "/" + c.file, c.contents);
  }
  // The walk skips hidden files and folders (one chosen by hand is read like any other).
  write(systemApps() + "/.secret.desktop", entry("Hidden file"));
  write(systemApps() + "/.private/inner.desktop", entry("In a hidden folder"));
  // TryExec=sh is found on PATH. The System category alone refuses nothing; the refused cases pair
  // it with TerminalEmulator, FileManager or Monitor.
  write(systemApps() + "/tryexec-present.desktop",
        entry("Present", "TryExec=sh\nCategories=Utility;System;\n"));

  auto apps = scan();
  // Only one entry is left. The dot file and the entry inside the dot folder fall out of the walk
  // too, although neither is in the refused list.
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].bundleIdentifier, "tryexec-present.desktop");
  // Chosen by hand, the same files are refused too.
  for (const auto& c : refused) {
    // The dot files are left out of this loop, because readApp would accept them.
    EXPECT_EQ(readApp(url(systemApps() + "/" + c.file), context()), std::nullopt) << c.file;
  }
}

// A Hidden=true entry or a non-application entry in the higher home root removes that identifier,
// so the valid copy in the system root is not listed.
TEST_F(DiscoveryTest, AHiddenEntryDeletesTheIdForLowerFolders) {
  write(homeApps() + "/org.example.Gone.desktop", entry("Gone", "Hidden=true\n"));
  write(systemApps() + "/org.example.Gone.desktop", entry("Gone"));
  write(homeApps() + "/org.example.Link.desktop", "[Desktop Entry]\nType=Link\nURL=x\n");
  write(systemApps() + "/org.example.Link.desktop", entry("Link"));
  EXPECT_TRUE(scan().empty());
}

// A NoDisplay entry is listed only when its own identifier is in the running set.
TEST_F(DiscoveryTest, NoDisplayEntriesAreListedOnlyWhileRunning) {
  write(systemApps() + "/org.example.Tray.desktop", entry("Tray", "NoDisplay=true\n"));
  write(systemApps() + "/org.example.Plain.desktop", entry("Plain"));

  EXPECT_EQ(scan().size(), 1u);
  // A running identifier that belongs to a different entry does not unlock Tray.
  EXPECT_EQ(scan({"org.example.Other.desktop"}).size(), 1u);
  auto whileRunning = byId(scan({"org.example.Tray.desktop"}));
  ASSERT_EQ(whileRunning.size(), 2u);
  EXPECT_EQ(whileRunning.at("org.example.Tray.desktop").displayName, "Tray");
}

// "de_DE" matches Name[de] once the country part is dropped, "es_ES" has no Name[es] and falls
// back to the plain Name, and so does "C".
TEST_F(DiscoveryTest, DisplayNamePrefersTheUsersLanguage) {
  const QString path = write(systemApps() + "/org.example.Calc.desktop",
                             entry("Calculator", "Name[de]=Rechner\nName[fr]=Calculatrice\n"));
  // An empty name and a whitespace-only name both fall back to the identifier without ".desktop",
  // keeping its inner dots: "org.example.Nameless.tool.desktop" becomes
  // "org.example.Nameless.tool".
  write(systemApps() + "/org.example.Nameless.tool.desktop", entry(QByteArray()));
  write(systemApps() + "/blank.desktop", entry("  "));

  struct Case {
    const char* language;
    const char* expected;
  };
  for (const Case& c : {Case{"de_DE", "Rechner"}, Case{"fr", "Calculatrice"},
                        Case{"es_ES", "Calculator"}, Case{"C", "Calculator"}}) {
    qputenv("LANGUAGE", c.language);
    auto app = readApp(url(path), context());
    ASSERT_TRUE(app);
    EXPECT_EQ(app->displayName, c.expected) << c.language;
  }
  qunsetenv("LANGUAGE");

  auto apps = byId(scan());
  EXPECT_EQ(apps.at("org.example.Nameless.tool.desktop").displayName, "org.example.Nameless.tool");
  EXPECT_EQ(apps.at("blank.desktop").displayName, "blank");
}

// The non-file URL is skipped. The "sub/.." path is listed under its normalized form, and the
// download loses to the installed Dup because the roots are read first.
TEST_F(DiscoveryTest, ExtraLocationsAreReadAfterTheRoots) {
  write(systemApps() + "/org.example.Dup.desktop", entry("Installed"));
  const QString running = write(elsewhere() + "/org.example.Dup.desktop", entry("Download"));
  const QString other = write(elsewhere() + "/sub/../org.example.Own.desktop", entry("Own"));

  auto apps = byId(scan({}, {url(running), url(other), QUrl("https://example.org/x.desktop")}));
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(apps.at("org.example.Dup.desktop").displayName, "Installed");
  EXPECT_EQ(apps.at("org.example.Own.desktop").url, url(elsewhere() + "/org.example.Own.desktop"));
}

// validatedLocation accepts a URL only if it is a local file, if its identifier under the given
// folders equals the expected one, and if the file read again now is still an offerable entry.
TEST_F(DiscoveryTest, ValidatedLocationRereadsTheFile) {
  const QString path = write(systemApps() + "/org.example.Valid.desktop", entry("Valid"));
  const QString nested = write(systemApps() + "/kde/valid.desktop", entry("Nested"));
  const QString outside = write(elsewhere() + "/picked.desktop", entry("Picked"));
  const auto folders = applicationSearchRoots();

  EXPECT_EQ(validatedLocation(url(path), "org.example.Valid.desktop", folders), url(path));
  EXPECT_EQ(validatedLocation(url(nested), "kde-valid.desktop", folders), url(nested));
  // Outside the roots, the expected identifier is the bare file name.
  EXPECT_EQ(validatedLocation(url(outside), "picked.desktop", folders), url(outside));
  // The ".." path is answered with its normalized form, which is the same URL as path.
  EXPECT_EQ(validatedLocation(url(systemApps() + "/kde/../org.example.Valid.desktop"),
                              "org.example.Valid.desktop", folders),
            url(path));

  EXPECT_EQ(validatedLocation(std::nullopt, "org.example.Valid.desktop", folders), std::nullopt);
  EXPECT_EQ(validatedLocation(QUrl("https://example.org/org.example.Valid.desktop"),
                              "org.example.Valid.desktop", folders),
            std::nullopt);
  EXPECT_EQ(validatedLocation(url(path), "org.example.Other.desktop", folders), std::nullopt);
  // Below kde/ the file's identifier is "kde-valid.desktop", so the bare file name does not match.
  EXPECT_EQ(validatedLocation(url(nested), "valid.desktop", folders), std::nullopt);

  // Each call reads the file again: a Link type, then Hidden=true, then deletion each refuse it,
  // and restoring a valid entry accepts it again.
  write(path, "[Desktop Entry]\nType=Link\nName=Valid\n");
  EXPECT_EQ(validatedLocation(url(path), "org.example.Valid.desktop", folders), std::nullopt);
  write(path, entry("Valid", "Hidden=true\n"));
  EXPECT_EQ(validatedLocation(url(path), "org.example.Valid.desktop", folders), std::nullopt);
  write(path, entry("Valid"));
  EXPECT_EQ(validatedLocation(url(path), "org.example.Valid.desktop", folders), url(path));
  ASSERT_TRUE(QFile::remove(path));
  EXPECT_EQ(validatedLocation(url(path), "org.example.Valid.desktop", folders), std::nullopt);
}

// Names compare without regard to case or accents, and runs of digits compare by value. So "app 9"
// comes before "App 10", and "Éditeur" sorts with E after "Browser". Equal names fall back to the
// identifier, so m-same comes before z-same.
TEST_F(DiscoveryTest, SortsByNameWithNumbersByValueThenByIdentifier) {
  write(systemApps() + "/b.desktop", entry("App 10"));
  write(systemApps() + "/a.desktop", entry("app 9"));
  write(systemApps() + "/c.desktop", entry("Éditeur"));
  write(systemApps() + "/d.desktop", entry("zebra"));
  write(systemApps() + "/z-same.desktop", entry("Same"));
  write(homeApps() + "/m-same.desktop", entry("Same"));
  write(systemApps() + "/e.desktop", entry("Browser"));

  std::vector<std::string> order;
  for (const auto& app : scan()) {
    order.push_back(app.bundleIdentifier);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"a.desktop", "b.desktop", "e.desktop", "c.desktop",
                                             "m-same.desktop", "z-same.desktop", "d.desktop"}));
}

// The query is trimmed, and case and accents are ignored. A blank query matches everything. The
// query is matched against the name, the identifier, and the file name without its suffix. The
// folder and the full file name with ".desktop" do not count.
TEST(InstalledAppMatches, SearchesNameIdentifierAndFileName) {
  const InstalledApp app{"org.example.TextPad.desktop", "Éditeur de texte",
                         QUrl::fromLocalFile("/opt/tools/scribble-2.desktop")};
  struct Case {
    QString query;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"  \n\t ", true},
      {"editeur", true},
      {"  ÉDITEUR DE  ", true},
      {"de texte", true},
      {"textpad", true},
      {"org.example", true},
      {"scribble-2", true},
      {"SCRIBBLE", true},
      {"desktop", true},  // part of the identifier
      {"scribble-2.desktop", false},
      {"/opt", false},
      {"editor", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app.matches(c.query), c.expected) << c.query.toStdString();
  }
}

}  // namespace
}  // namespace quellmar
