// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gio/gdesktopappinfo.h>
#include <glib.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "services/SystemLoginItemService.h"
#include "tasks/Task.h"
#include "tasks/VirtualTaskLoop.h"

namespace quellmar {
namespace {

// Stores the outcome once the awaited call finishes. result stays empty if the loop never runs the
// task to its end, which change() treats as no answer.
Task<void> setEnabled(SystemLoginItemService& service, bool enabled,
                      std::optional<Expected<void, std::string>>& result) {
  result.emplace(co_await service.setEnabled(enabled));
}

// Quellmar's own desktop entry, as the install step puts it into share/applications.
QByteArray installedEntry() {
  // Returns an empty array when the file cannot be opened. SetUp asserts that it is non-empty.
  QFile file(QStringLiteral(QUELLMAR_DESKTOP_ENTRY));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Private XDG config and data folders, so no test touches the real autostart folder, and
// Quellmar's own desktop entry is installed in a folder of the test's own.
class SystemLoginItemServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // Each variable's old value, or its absence, is saved so TearDown can restore it exactly,
    // unsetting those that were unset. HOME and PATH are not set here but are saved because single
    // tests change them.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS",
                             "HOME", "XDG_RUNTIME_DIR", "PATH"}) {
      saved_.emplace_back(name, qEnvironmentVariableIsSet(name)
                                    ? std::optional<QByteArray>(qgetenv(name))
                                    : std::nullopt);
    }
    qputenv("XDG_CONFIG_HOME", path("config").toUtf8());
    // Two system config folders, xdg-a searched first. Tests put system-wide autostart entries in
    // either one.
    qputenv("XDG_CONFIG_DIRS", (path("xdg-a") + ":" + path("xdg-b")).toUtf8());
    qputenv("XDG_DATA_HOME", path("data-home").toUtf8());
    // Two data folders. Quellmar's entry goes into the last, data-b, so by default the service
    // finds it installed and status is disabled rather than unavailable.
    qputenv("XDG_DATA_DIRS", (path("data-a") + ":" + path("data-b")).toUtf8());
    // No user service manager here: the real one is never asked.
    qputenv("XDG_RUNTIME_DIR", path("runtime").toUtf8());
    ASSERT_FALSE(installedEntry().isEmpty());
    writeFile(path("data-b/applications/io.quellmar.Quellmar.desktop"), installedEntry());
    // An empty file with the owner's execute bit, at the same path service_ is built with.
    program_ = path("bin/quellmar");
    ASSERT_TRUE(QDir().mkpath(path("bin")));
    QFile program(program_);
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  void TearDown() override {
    // Restores every saved variable, unsetting those that had no value.
    for (const auto& [name, value] : saved_) {
      if (value) {
        qputenv(name, *value);
      } else {
        qunsetenv(name);
      }
    }
  }

  QString path(const QString& relative) const { return dir_.filePath(relative); }
  // The user's autostart entry below XDG_CONFIG_HOME, the file the service writes and reads first.
  QString userEntry() const { return path("config/autostart/io.quellmar.Quellmar.desktop"); }

  // Creates the parent folders first, so tests can write into folders that do not exist yet.
  void writeFile(const QString& file, const QByteArray& contents) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(contents);
  }

  QByteArray readFile(const QString& file) {
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
  }

  // Runs one setEnabled call to its end. If no result was stored, the expectation fails and a "no
  // answer" error is returned, so the caller's own checks fail too.
  Expected<void, std::string> change(bool enabled) {
    std::optional<Expected<void, std::string>> result;
    spawn(loop_, setEnabled(service_, enabled, result));
    loop_.runUntilIdle();
    EXPECT_TRUE(result);
    return result ? *result : Expected<void, std::string>(unexpected(std::string("no answer")));
  }

  QTemporaryDir dir_;
  std::vector<std::pair<const char*, std::optional<QByteArray>>> saved_;
  QString program_;
  VirtualTaskLoop loop_;
  // dir_ is declared before service_ and so is constructed first, which makes filePath valid in
  // this initialiser.
  SystemLoginItemService service_{dir_.filePath("bin/quellmar")};
};

// The smallest entries that still parse: one active, the other the same with Hidden=true.
constexpr const char* kActive = "[Desktop Entry]\nType=Application\nName=Q\nExec=q\n";
constexpr const char* kHidden = "[Desktop Entry]\nType=Application\nName=Q\nExec=q\nHidden=true\n";

TEST_F(SystemLoginItemServiceTest, TurningOnWritesAnEntryAndTurningOffRemovesIt) {
  EXPECT_EQ(service_.status(), LoginItemStatus::disabled);
  ASSERT_TRUE(change(true));
  EXPECT_EQ(service_.status(), LoginItemStatus::enabled);
  // PATH is left as it was here, so the temporary bin folder is not on it. The entry therefore
  // starts the program by its quoted absolute path with --background.
  EXPECT_EQ(QString::fromUtf8(readFile(userEntry())),
            QStringLiteral("[Desktop Entry]\n"
                           "Type=Application\n"
                           "Name=Quellmar\n"
                           "Comment=Reopens Quellmar after you sign in.\n"
                           "Icon=io.quellmar.Quellmar\n"
                           "Exec=\"%1\" --background\n"
                           "Terminal=false\n"
                           "X-GNOME-Autostart-enabled=true\n")
                .arg(program_));
  // QDir::Hidden makes dot-files count too, so a leftover temporary file would show up here.
  EXPECT_EQ(QDir(path("config/autostart")).entryList(QDir::Files | QDir::Hidden),
            QStringList{"io.quellmar.Quellmar.desktop"})
      << "no temporary file is left behind";

  ASSERT_TRUE(change(false));
  EXPECT_FALSE(QFile::exists(userEntry()));
  EXPECT_EQ(service_.status(), LoginItemStatus::disabled);
  EXPECT_TRUE(change(false)) << "turning off what is off is not an error";
}

// Each case puts a user entry in config/autostart and a system entry in xdg-b/autostart. For
// example, a hidden user entry over an active system one means disabled, and an active user entry
// over a hidden one means enabled. A user entry that does not parse also counts as disabled.
TEST_F(SystemLoginItemServiceTest, TheUsersEntryDecidesAndOverridesTheSystemOne) {
  const struct {
    const char* user;    // nullptr: no user entry
    const char* system;  // nullptr: no system entry
    LoginItemStatus expected;
  } cases[] = {
      {kActive, nullptr, LoginItemStatus::enabled},
      {kHidden, nullptr, LoginItemStatus::disabled},
      {"[Desktop Entry]\nType=Application\nExec=q\nX-GNOME-Autostart-enabled=false\n", nullptr,
       LoginItemStatus::disabled},
      {"not a desktop entry", nullptr, LoginItemStatus::disabled},
      {nullptr, kActive, LoginItemStatus::enabled},
      {nullptr, kHidden, LoginItemStatus::disabled},
      {kHidden, kActive, LoginItemStatus::disabled},
      {kActive, kHidden, LoginItemStatus::enabled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.user ? c.user : "-") + " / " + (c.system ? c.system : "-"));
    // Both files are removed at the start of each case, so no case sees another's files.
    QFile::remove(userEntry());
    QFile::remove(path("xdg-b/autostart/io.quellmar.Quellmar.desktop"));
    if (c.user) {
      writeFile(userEntry(), c.user);
    }
    if (c.system) {
      writeFile(path("xdg-b/autostart/io.quellmar.Quellmar.desktop"), c.system);
    }
    EXPECT_EQ(service_.status(), c.expected);
  }
}

TEST_F(SystemLoginItemServiceTest, TurningOffASystemWideEntryHidesItForThisUser) {
  const QString systemEntry = path("xdg-a/autostart/io.quellmar.Quellmar.desktop");
  writeFile(systemEntry, kActive);
  ASSERT_EQ(service_.status(), LoginItemStatus::enabled);
  ASSERT_TRUE(change(false));
  EXPECT_EQ(service_.status(), LoginItemStatus::disabled);
  // Turning off writes a user entry with Hidden=true and leaves the system file untouched. Turning
  // on again must override that hidden entry.
  EXPECT_TRUE(readFile(userEntry()).contains("\nHidden=true\n"));
  EXPECT_EQ(readFile(systemEntry), QByteArray(kActive));
  ASSERT_TRUE(change(true));
  EXPECT_EQ(service_.status(), LoginItemStatus::enabled);
}

TEST_F(SystemLoginItemServiceTest, UnavailableWhenTheEntryCannotBeWrittenOrStartUs) {
  // XDG_CONFIG_HOME now names a regular file, so no autostart folder can be made below it. The
  // status reads unavailable and turning on fails.
  writeFile(path("not-a-folder"), "x");
  qputenv("XDG_CONFIG_HOME", path("not-a-folder").toUtf8());
  EXPECT_EQ(service_.status(), LoginItemStatus::unavailable);
  EXPECT_FALSE(change(true));

  qputenv("XDG_CONFIG_HOME", path("config").toUtf8());
  // A relative path, a path with a newline and a path with a percent sign are each paths an entry
  // cannot hold, so each gives unavailable.
  EXPECT_EQ(SystemLoginItemService(QStringLiteral("relative/quellmar")).status(),
            LoginItemStatus::unavailable);
  EXPECT_EQ(SystemLoginItemService(path("bin/new\nline")).status(), LoginItemStatus::unavailable);
  EXPECT_EQ(SystemLoginItemService(path("bin/100%")).status(), LoginItemStatus::unavailable);
  EXPECT_EQ(service_.status(), LoginItemStatus::disabled);
  EXPECT_EQ(SystemLoginItemService().status(), LoginItemStatus::disabled)
      << "this very program can always be started";
}

// Launch at login starts Quellmar by its own desktop entry's name; without that entry installed
// the desktop has nothing to start it as.
TEST_F(SystemLoginItemServiceTest, UnavailableUnlessQuellmarsDesktopEntryIsInstalled) {
  // Begins with a slash because it is appended to folder paths.
  const QString name = QStringLiteral("/io.quellmar.Quellmar.desktop");
  const QByteArray entry = installedEntry();
  // The hidden variant adds Hidden=true right after the group header. ASSERT_NE proves the header
  // was found and replaced.
  const QByteArray hidden =
      QByteArray(entry).replace("[Desktop Entry]\n", "[Desktop Entry]\nHidden=true\n");
  ASSERT_NE(hidden, entry);
  // Each case writes entries into data folders and picks XDG_DATA_HOME. For example, "hidden by
  // the user" puts a hidden entry in data-home ahead of an intact one in data-b, and it counts as
  // not installed.
  const struct {
    const char* label;
    std::vector<std::pair<QString, QByteArray>> files;  // folder below the test folder, contents
    const char* dataHome;  // nullptr: XDG_DATA_HOME unset, so HOME/.local/share applies
    bool installed;
  } cases[] = {
      {"nowhere", {}, "data-home", false},
      {"in XDG_DATA_HOME", {{"data-home/applications", entry}}, "data-home", true},
      {"in the first data dir", {{"data-a/applications", entry}}, "data-home", true},
      {"in the last data dir", {{"data-b/applications", entry}}, "data-home", true},
      {"in HOME/.local/share", {{"home/.local/share/applications", entry}}, nullptr, true},
      {"not in an applications folder", {{"data-a", entry}}, "data-home", false},
      {"hidden by the user",
       {{"data-home/applications", hidden}, {"data-b/applications", entry}},
       "data-home",
       false},
      {"the user's entry overrides a hidden one",
       {{"data-home/applications", entry}, {"data-a/applications", hidden}},
       "data-home",
       true},
      {"not a desktop entry", {{"data-a/applications", "garbage"}}, "data-home", false},
      {"relative XDG_DATA_HOME is ignored",
       {{"data-home/applications", entry}},
       "data-home-relative",
       false},
  };
  // HOME points into the test folder for the case that unsets XDG_DATA_HOME.
  qputenv("HOME", path("home").toUtf8());
  const QString workingFolder = QDir::currentPath();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Every folder any case writes to is cleared before each case.
    for (const char* folder : {"data-home/applications", "data-a/applications",
                               "data-b/applications", "home/.local/share/applications", "data-a"}) {
      QFile::remove(path(folder) + name);
    }
    for (const auto& [folder, contents] : c.files) {
      writeFile(path(folder) + name, contents);
    }
    if (!c.dataHome) {
      qunsetenv("XDG_DATA_HOME");
    } else if (QByteArray(c.dataHome) == "data-home-relative") {
      qputenv("XDG_DATA_HOME", "data-home");
      ASSERT_TRUE(QDir::setCurrent(dir_.path())) << "the relative path would name the folder";
    } else {
      qputenv("XDG_DATA_HOME", path(c.dataHome).toUtf8());
    }
    // The static check and status() must agree: installed gives disabled, since no autostart entry
    // exists yet, and otherwise unavailable.
    EXPECT_EQ(SystemLoginItemService::isDesktopEntryInstalled(), c.installed);
    EXPECT_EQ(service_.status(),
              c.installed ? LoginItemStatus::disabled : LoginItemStatus::unavailable);
  }
  // Restores the working folder that the relative case changed.
  QDir::setCurrent(workingFolder);
}

TEST_F(SystemLoginItemServiceTest, AFailedWriteReportsThePlatformsError) {
  // Root ignores permission bits, so block the entry with a folder of the same name instead.
  ASSERT_TRUE(QDir().mkpath(userEntry()));
  // A folder at the entry's path does not count as an entry, so the status reads disabled. Writing
  // there fails with a non-empty error, and the status stays disabled.
  EXPECT_EQ(service_.status(), LoginItemStatus::disabled);
  const auto result = change(true);
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty());
  EXPECT_EQ(service_.status(), LoginItemStatus::disabled);
}

// Installed on PATH, Quellmar is started by its name, so the entry survives a move of the
// install; a program elsewhere (or another quellmar on PATH) is started by its path.
TEST_F(SystemLoginItemServiceTest, AProgramOnPathIsStartedByName) {
  const QString other = path("other-bin/quellmar");
  writeFile(other, "");
  // A second executable named quellmar in other-bin, used when other-bin comes first on PATH.
  QFile::setPermissions(other, QFile::ReadOwner | QFile::ExeOwner);
  // With bin first on PATH the entry runs "quellmar" by name. With other-bin first, the name would
  // find the other program, so the path is used. With bin absent from PATH, the path is used as
  // well.
  const struct {
    QString path;
    QString exec;
  } cases[] = {
      {path("bin") + ":/usr/bin", QStringLiteral("quellmar --background")},
      {path("other-bin") + ":" + path("bin"), "\"" + program_ + "\" --background"},
      {QStringLiteral("/usr/bin"), "\"" + program_ + "\" --background"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    qputenv("PATH", c.path.toUtf8());
    ASSERT_TRUE(change(true));
    // The newlines on both sides make this match a whole Exec line.
    EXPECT_TRUE(readFile(userEntry()).contains(("\nExec=" + c.exec + "\n").toUtf8()));
  }
}

// Where the user's systemd runs the graphical session, launch at login is Quellmar's user unit,
// restarted after a crash; the autostart entry is then off, so no second Quellmar starts
// outside the unit. Elsewhere the autostart entry alone.
class SystemdLoginItemTest : public SystemLoginItemServiceTest {
 protected:
  // Records each call's arguments joined by spaces. Without a manager it answers std::nullopt. The
  // session check answers 0 with "active" or 3 with "inactive", and every other call answers 0
  // with empty output.
  Task<std::optional<SystemctlAnswer>> systemctl(QStringList arguments) {
    asked.push_back(arguments.join(' '));
    if (!hasManager) {
      co_return std::nullopt;
    }
    if (arguments == QStringList{"is-active", "graphical-session.target"}) {
      co_return SystemctlAnswer{graphicalSession ? 0 : 3,
                                graphicalSession ? "active\n" : "inactive\n"};
    }
    co_return SystemctlAnswer{0, {}};
  }

  // The service sends its systemctl calls through this lambda, so they reach the fake above.
  std::unique_ptr<SystemLoginItemService> serviceWithManager() {
    return std::make_unique<SystemLoginItemService>(
        program_, [this](QStringList arguments) { return systemctl(std::move(arguments)); });
  }

  // Like change(), but without the expectation on a missing result.
  Expected<void, std::string> changeThrough(SystemLoginItemService& service, bool enabled) {
    std::optional<Expected<void, std::string>> result;
    spawn(loop_, setEnabled(service, enabled, result));
    loop_.runUntilIdle();
    return result ? *result : Expected<void, std::string>(unexpected(std::string("no answer")));
  }

  // The unit file below XDG_CONFIG_HOME/systemd/user, and the link in
  // graphical-session.target.wants that switches it on.
  QString unitFile() const { return path("config/systemd/user/io.quellmar.Quellmar.service"); }
  QString wantsLink() const {
    return path("config/systemd/user/graphical-session.target.wants/io.quellmar.Quellmar.service");
  }

  // Defaults: a user manager that is running the graphical session.
  bool hasManager = true;
  bool graphicalSession = true;
  QStringList asked;
};

TEST_F(SystemdLoginItemTest, TheUnitRestartsQuellmarAndTakesOverFromTheAutostartEntry) {
  writeFile(userEntry(), kActive);  // left by an earlier version
  auto service = serviceWithManager();
  ASSERT_TRUE(changeThrough(*service, true));
  EXPECT_EQ(service->status(), LoginItemStatus::enabled);
  // Moving to the unit removes the autostart entry the earlier install left.
  EXPECT_FALSE(QFile::exists(userEntry()));
  const QString unit = QString::fromUtf8(readFile(unitFile()));
  EXPECT_TRUE(unit.contains("\nExecStart=\"" + program_ + "\" --background\n"))
      << unit.toStdString();
  for (const char* line :
       {"\nRestart=on-failure\n", "\nRestartSec=1\n", "\nWantedBy=graphical-session.target\n",
        "\nPartOf=graphical-session.target\n"}) {
    EXPECT_TRUE(unit.contains(QLatin1String(line))) << line;
  }
  // canonicalFilePath resolves the link, so it must lead to the unit file itself.
  EXPECT_EQ(QFileInfo(wantsLink()).canonicalFilePath(), QFileInfo(unitFile()).canonicalFilePath());
  // Exactly two calls, in this order: the session check, then daemon-reload.
  EXPECT_EQ(asked, (QStringList{"is-active graphical-session.target", "daemon-reload"}));

  asked.clear();
  // Turning off skips the session check and asks only for daemon-reload.
  ASSERT_TRUE(changeThrough(*service, false));
  EXPECT_EQ(service->status(), LoginItemStatus::disabled);
  EXPECT_FALSE(QFileInfo(wantsLink()).isSymLink());
  EXPECT_FALSE(QFile::exists(unitFile()));
  EXPECT_FALSE(QFile::exists(userEntry()));
  EXPECT_EQ(asked, QStringList{"daemon-reload"});
}

TEST_F(SystemdLoginItemTest, WithoutASystemdGraphicalSessionTheAutostartEntryIsUsed) {
  const struct {
    const char* label;
    bool hasManager;
    bool graphicalSession;
  } cases[] = {{"no user manager", false, false}, {"a manager without the session", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case first turns on with a manager running the session, so a unit and link exist. The
    // fake then changes, and turning on again must fall back to the autostart entry and remove the
    // old unit and link.
    hasManager = true;
    graphicalSession = true;
    auto service = serviceWithManager();
    ASSERT_TRUE(changeThrough(*service, true));
    ASSERT_TRUE(QFile::exists(unitFile()));

    hasManager = c.hasManager;
    graphicalSession = c.graphicalSession;
    ASSERT_TRUE(changeThrough(*service, true));
    EXPECT_EQ(service->status(), LoginItemStatus::enabled);
    EXPECT_TRUE(
        readFile(userEntry()).contains("\nExec=\"" + program_.toUtf8() + "\" --background\n"));
    EXPECT_FALSE(QFile::exists(unitFile())) << "an old unit would start a second Quellmar";
    EXPECT_FALSE(QFileInfo(wantsLink()).isSymLink());
    ASSERT_TRUE(changeThrough(*service, false));
    EXPECT_EQ(service->status(), LoginItemStatus::disabled);
  }
}

// A system-wide autostart entry would still start Quellmar outside the unit: it is hidden for
// this user while the unit is on.
TEST_F(SystemdLoginItemTest, TheUnitHidesASystemWideAutostartEntry) {
  // A system-wide entry in the first system config folder.
  writeFile(path("xdg-a/autostart/io.quellmar.Quellmar.desktop"), kActive);
  auto service = serviceWithManager();
  ASSERT_TRUE(changeThrough(*service, true));
  // The unit alone must start Quellmar, so the system entry is hidden by a user entry.
  EXPECT_TRUE(readFile(userEntry()).contains("\nHidden=true\n"));
  EXPECT_TRUE(QFile::exists(unitFile()));
  EXPECT_EQ(service->status(), LoginItemStatus::enabled);
}

// Turning it off removes whatever would start Quellmar at login, however it was left (by an
// earlier version, or half switched off by hand): once Quellmar is uninstalled nothing is left
// to start a program that is gone.
TEST_F(SystemdLoginItemTest, TurningOffRemovesEveryFileThatStartsQuellmarAtLogin) {
  // Each case leaves one combination of entry, unit file and link. The previous case's turning off
  // removed all of them, so each case starts clean.
  const struct {
    const char* label;
    bool entry;
    bool unit;
    bool link;
  } cases[] = {
      {"the autostart entry", true, false, false},
      {"the unit, switched on", false, true, true},
      {"the unit file, its link removed by hand", false, true, false},
      {"both", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.entry) {
      writeFile(userEntry(), kActive);
    }
    if (c.unit) {
      // The unit text comes from SystemdUserUnit::unitContents for program_.
      writeFile(unitFile(), SystemdUserUnit::unitContents(program_));
    }
    if (c.link) {
      ASSERT_TRUE(QDir().mkpath(QFileInfo(wantsLink()).absolutePath()));
      // A relative link target, resolved from the wants folder to the unit file beside it.
      ASSERT_TRUE(QFile::link(QStringLiteral("../io.quellmar.Quellmar.service"), wantsLink()));
    }
    auto service = serviceWithManager();
    ASSERT_TRUE(changeThrough(*service, false));
    EXPECT_EQ(service->status(), LoginItemStatus::disabled);
    EXPECT_FALSE(QFile::exists(userEntry()));
    EXPECT_FALSE(QFile::exists(unitFile()));
    EXPECT_FALSE(QFileInfo(wantsLink()).isSymLink());
  }
}

// Where launch at login cannot be switched on (no desktop entry installed, a program path no entry
// can hold), a unit or entry Quellmar wrote during an earlier install still starts something at
// every login. It shows as on, and turning it off removes Quellmar's own files and nothing else.
TEST_F(SystemdLoginItemTest, WhatAnEarlierInstallLeftCanBeTurnedOffWhereNothingCanBeTurnedOn) {
  // Another app's autostart entry, which turning off must leave exactly as it was.
  const QString othersEntry = path("config/autostart/org.example.Other.desktop");
  const struct {
    const char* label;
    bool unit;             // else the autostart entry
    bool programUnusable;  // else Quellmar's desktop entry is not installed
  } cases[] = {
      {"an entry, no desktop entry installed", false, false},
      {"a unit, no desktop entry installed", true, false},
      {"an entry, a program path no entry can hold", false, true},
      {"a unit, a program path no entry can hold", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Quellmar's desktop entry is removed at the start of each case. The bad-path cases put it
    // back, so that only the path makes the status unavailable.
    QFile::remove(path("data-b/applications/io.quellmar.Quellmar.desktop"));
    writeFile(othersEntry, kActive);
    if (c.programUnusable) {
      writeFile(path("data-b/applications/io.quellmar.Quellmar.desktop"), installedEntry());
    }
    SystemLoginItemService service(
        c.programUnusable ? path("bin/100%") : program_,
        [this](QStringList arguments) { return systemctl(std::move(arguments)); });
    // Unavailable before any leftover exists, enabled while one exists, and unavailable again once
    // it is turned off.
    ASSERT_EQ(service.status(), LoginItemStatus::unavailable);
    if (c.unit) {
      writeFile(unitFile(), SystemdUserUnit::unitContents(program_));
      ASSERT_TRUE(QDir().mkpath(QFileInfo(wantsLink()).absolutePath()));
      ASSERT_TRUE(QFile::link(QStringLiteral("../io.quellmar.Quellmar.service"), wantsLink()));
    } else {
      writeFile(userEntry(), kActive);
    }
    EXPECT_EQ(service.status(), LoginItemStatus::enabled);

    ASSERT_TRUE(changeThrough(service, false));
    EXPECT_EQ(service.status(), LoginItemStatus::unavailable);
    EXPECT_FALSE(QFile::exists(userEntry()));
    EXPECT_FALSE(QFile::exists(unitFile()));
    EXPECT_FALSE(QFileInfo(wantsLink()).isSymLink());
    EXPECT_EQ(readFile(othersEntry), kActive);
  }
}

// systemd reads the unit as written, whatever the program's path holds; a path it cannot start
// (quotes, backslashes) is started by the autostart entry instead.
TEST_F(SystemdLoginItemTest, SystemdAcceptsTheUnitForAnyPathItCanStart) {
  // The test is skipped where systemd-analyze cannot be found.
  const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
  if (analyze.isEmpty()) {
    GTEST_SKIP() << "systemd-analyze is not installed";
  }
  // byUnit true means a unit is written and no autostart entry. For the quote, backslash and
  // apostrophe paths, the autostart entry is written instead.
  const struct {
    const char* folder;
    bool byUnit;
  } cases[] = {{"plain", true},        {"with space", true}, {"100%", true},
               {"dollar$HOME", true},  {"ünï;&|*", true},    {"quote\"d", false},
               {"back\\slash", false}, {"it's", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const QString program =
        path(QStringLiteral("apps/") + QString::fromUtf8(c.folder)) + QStringLiteral("/quellmar");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(program).absolutePath()));
    // A copy of /bin/true, so the path names a real executable for verify to check.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/true"), program));
    SystemLoginItemService service(
        program, [this](QStringList arguments) { return systemctl(std::move(arguments)); });
    ASSERT_TRUE(changeThrough(service, true));
    EXPECT_EQ(QFile::exists(unitFile()), c.byUnit);
    EXPECT_EQ(QFile::exists(userEntry()), !c.byUnit);
    if (c.byUnit) {
      QProcess verify;
      verify.setProcessChannelMode(QProcess::MergedChannels);
      // verify checks the written unit, with man page checks turned off.
      verify.start(analyze, {QStringLiteral("verify"), QStringLiteral("--man=no"), unitFile()});
      ASSERT_TRUE(verify.waitForFinished(30000));
      EXPECT_EQ(verify.exitCode(), 0) << verify.readAll().toStdString();
      // The message on the exit-code check is read only on failure. On success this readAll still
      // sees all of the output, which must be empty.
      EXPECT_EQ(verify.readAll(), QByteArray());
    }
    // Turned off again so the next case starts with no unit or entry.
    ASSERT_TRUE(changeThrough(service, false));
  }
}

struct KeyFileDeleter {
  // Frees the key file when the unique_ptr goes out of scope.
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};

// What a desktop reading the entry would run, parsed by GLib as GIO's launcher does.
QStringList commandLineOf(const QString& entry) {
  std::unique_ptr<GKeyFile, KeyFileDeleter> file(g_key_file_new());
  // A file that cannot be loaded gives an empty list.
  if (!g_key_file_load_from_file(file.get(), QFile::encodeName(entry).constData(), G_KEY_FILE_NONE,
                                 nullptr)) {
    return {};
  }
  // The string GLib returns is copied into a QString, then freed with g_free.
  char* exec = g_key_file_get_string(file.get(), "Desktop Entry", "Exec", nullptr);
  if (!exec) {
    return {};
  }
  const QString value = QString::fromUtf8(exec);
  g_free(exec);
  int argc = 0;
  char** argv = nullptr;
  QStringList arguments;
  // Splits the Exec value by shell quoting rules. If the value does not parse, the list stays
  // empty.
  if (g_shell_parse_argv(value.toUtf8().constData(), &argc, &argv, nullptr)) {
    for (int i = 0; i < argc; ++i) {
      arguments << QString::fromUtf8(argv[i]);
    }
    g_strfreev(argv);
  }
  return arguments;
}

TEST_F(SystemLoginItemServiceTest, TheProgramPathSurvivesQuotingWhateverItHolds) {
  // Names holding quotes, backslashes, backticks, dollars, shell operators and non-ASCII letters.
  for (const char* name : {"plain", "with space", "quote\"d", "dollar$HOME", "back`tick`",
                           "back\\slash", "semi;colon & amp|pipe", "ünï 'côdé'"}) {
    SCOPED_TRACE(name);
    const QString folder = path(QStringLiteral("apps/") + QString::fromUtf8(name));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = folder + QStringLiteral("/quellmar");
    QFile file(program);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    file.close();

    // No systemctl callback is given, and XDG_RUNTIME_DIR points at an empty folder, so the
    // autostart entry is written.
    SystemLoginItemService service(program);
    std::optional<Expected<void, std::string>> result;
    spawn(loop_, setEnabled(service, true, result));
    loop_.runUntilIdle();
    ASSERT_TRUE(result && *result);
    // The parsed command line must be exactly the program's path and --background, so the quoting
    // round-trips whatever the path holds.
    EXPECT_EQ(commandLineOf(userEntry()), (QStringList{program, "--background"}));

    // GIO, as GNOME's autostart uses it, accepts the entry: it finds the program it names.
    GDesktopAppInfo* info =
        g_desktop_app_info_new_from_filename(QFile::encodeName(userEntry()).constData());
    // nullptr here means GIO rejected the entry or could not find the program it names.
    EXPECT_NE(info, nullptr);
    if (info) {
      g_object_unref(info);
    }
  }
}

}  // namespace
}  // namespace quellmar
