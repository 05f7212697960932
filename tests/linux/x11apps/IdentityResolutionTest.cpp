// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <unistd.h>

#include "X11Fixture.h"
#include "process/ProgramFile.h"

namespace quellmar::testing {
namespace {

// One step of the resolution order: the client's arguments and environment, the ownLaunchPid flag
// handed to ClientProcess as it stands, and the identifier expected, or none.
struct IdentityCase {
  const char* name;
  QStringList arguments;
  std::vector<std::pair<const char*, std::string>> environment;
  bool ownLaunchPid;
  std::optional<std::string> expected;
  // Run from a copy that no entry's Exec names.
  bool unlisted = false;
};

// Prints only the case name so gtest's parameter output stays short and readable.
void PrintTo(const IdentityCase& identityCase, std::ostream* out) {
  *out << identityCase.name;
}

// The cases go down the order one hint at a time: launched desktop file of this process, BAMF
// hint, GTK id, KDE id, StartupWMClass, class as id, then the executable matched against Exec. The
// last runs from the unlisted copy so even the executable names nothing.
std::vector<IdentityCase> identityCases() {
  const std::string launched = desktopEntryPath(ids::launched);
  const std::string bamf = desktopEntryPath(ids::bamf);
  const QStringList allWindowHints = {"--gtk-id", "org.quellmar.test.Gtk",
                                      "--kde-id", "org.quellmar.test.Kde",
                                      "--class",  "quellmarclassid,QuellmarStartupClass"};
  return {
      {"LaunchedDesktopFileOfThisProcessComesFirst",
       allWindowHints,
       {{"GIO_LAUNCHED_DESKTOP_FILE", launched}, {"BAMF_DESKTOP_FILE_HINT", bamf}},
       true,
       ids::launched},
      {"LaunchedDesktopFileOfAParentIsIgnored",
       allWindowHints,
       {{"GIO_LAUNCHED_DESKTOP_FILE", launched},
        {"GIO_LAUNCHED_DESKTOP_FILE_PID", "1"},
        {"BAMF_DESKTOP_FILE_HINT", bamf}},
       false,
       ids::bamf},
      {"BamfHintBeforeWindowHints",
       allWindowHints,
       {{"BAMF_DESKTOP_FILE_HINT", bamf}},
       false,
       ids::bamf},
      {"GtkApplicationIdBeforeKde", allWindowHints, {}, false, ids::gtk},
      {"GtkIdNamingNoEntryFallsThroughToKde",
       {"--gtk-id", "org.quellmar.test.NotInstalled", "--kde-id", "org.quellmar.test.Kde.desktop",
        "--class", "quellmarclassid,QuellmarStartupClass"},
       {},
       false,
       ids::kde},
      {"StartupWmClassBeforeClassAsId",
       {"--class", "x,QuellmarStartupClass"},
       {},
       false,
       ids::startupClass},
      {"ClassAsIdLowerCasedBeforeExecutable",
       {"--class", "x,QuellmarClassId"},
       {},
       false,
       ids::classAsId},
      {"ExecutableAgainstExecLast", {}, {}, false, ids::exec},
      {"HintsNamingNothingInstalledAndNoExecMatchLeaveItUnknown",
       {"--gtk-id", "org.quellmar.test.Nothing"},
       {{"BAMF_DESKTOP_FILE_HINT", "/nonexistent/nothing.desktop"}},
       false,
       std::nullopt,
       true},
  };
}

class IdentityResolutionFlatpakTest : public X11Fixture {};

class IdentityResolutionTest : public X11Fixture,
                               public ::testing::WithParamInterface<IdentityCase> {};

// Builds the client's environment from the case's pairs, starts it from the listed or unlisted
// executable, and checks the identifier resolved for its process.
TEST_P(IdentityResolutionTest, ResolvesInOrder) {
  const auto& param = GetParam();
  QProcessEnvironment environment;
  for (const auto& [name, value] : param.environment) {
    environment.insert(name, QString::fromStdString(value));
  }
  ClientProcess client(param.arguments, environment, param.ownLaunchPid,
                       param.unlisted ? unlistedClientPath() : QString(QUELLMAR_TEST_CLIENT));
  auto app = waitForApplication(client.pid());
  ASSERT_TRUE(app);
  EXPECT_EQ(app->identifier, param.expected);
}

// Flatpak's metadata lives in the sandbox's root; a private mount namespace and chroot give the
// client a root of its own with that file, and the sandbox wins over every other hint.
TEST_F(IdentityResolutionFlatpakTest, SandboxMetadataComesFirst) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root for a private mount namespace";
  }
  // The script makes a tmpfs root, binds /usr and the client's folder into it at the same paths,
  // mounts proc, links lib, lib64 and bin into usr, writes .flatpak-info naming the app, then
  // execs the client inside by chroot; $0 is the client path given after -c.
  const QString sandbox = QStringLiteral(
      "R=$(mktemp -d) && mount -t tmpfs none \"$R\" && D=$(dirname \"$0\") && "
      "mkdir -p \"$R/usr\" \"$R/proc\" \"$R$D\" && mount --rbind /usr \"$R/usr\" && "
      "mount --bind \"$D\" \"$R$D\" && mount -t proc proc \"$R/proc\" && "
      "ln -s usr/lib \"$R/lib\" && ln -s usr/lib64 \"$R/lib64\" && ln -s usr/bin \"$R/bin\" && "
      "printf '[Application]\\nname=org.quellmar.test.Flatpak\\n' > \"$R/.flatpak-info\" && "
      "exec chroot \"$R\" \"$0\" \"$@\"");
  QProcessEnvironment environment;
  environment.insert("BAMF_DESKTOP_FILE_HINT", QString::fromStdString(desktopEntryPath(ids::bamf)));
  // unshare -m gives the shell a mount namespace of its own, so these mounts stay with it. The
  // BAMF hint is set as well, so the test shows the sandbox outranks it.
  ClientProcess client({"-m", "/bin/sh", "-c", sandbox, QStringLiteral(QUELLMAR_TEST_CLIENT),
                        "--gtk-id", "org.quellmar.test.Gtk"},
                       environment, false, QStringLiteral("/usr/bin/unshare"));
  auto app = waitForApplication(client.pid());
  ASSERT_TRUE(app);
  EXPECT_EQ(app->identifier, ids::flatpak);
}

// Each case runs as its own test, named from its name field.
INSTANTIATE_TEST_SUITE_P(Order, IdentityResolutionTest, ::testing::ValuesIn(identityCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Whoever starts a program chooses its hints, its launch variables and its file name; none of
// them may take a protected app out of protection.
struct SteeringCase {
  const char* name;
  QString program;
  QStringList arguments;
  std::vector<std::pair<const char*, std::string>> environment;
  bool ownLaunchPid;
  // The only identifier made protected for the case, and the one every lock query must return a
  // target for.
  const char* protectedId;
  // What the process calls itself first, when that is another entry.
  std::optional<std::string> selfNamed;
};

void PrintTo(const SteeringCase& steeringCase, std::ostream* out) {
  *out << steeringCase.name;
}

// Each case starts the protected client by some route (a copy, a link, the loader, a script) while
// hints name another entry or the program is unlisted; the protected identifier must still win for
// locking.
std::vector<SteeringCase> steeringCases() {
  const QString guarded = protectedClientPath();
  const QString unlisted = unlistedClientPath();
  const std::string bamf = desktopEntryPath(ids::bamf);
  const std::string launched = desktopEntryPath(ids::launched);
  // The loader is the interpreter recorded in the client program; the fixed path is used only when
  // none is returned.
  const QString loader = QString::fromStdString(
      programInterpreter(QUELLMAR_TEST_CLIENT).value_or("/lib64/ld-linux-x86-64.so.2"));
  return {
      {"BamfHintNamingAnotherEntry",
       guarded,
       {},
       {{"BAMF_DESKTOP_FILE_HINT", bamf}},
       false,
       ids::guarded,
       ids::bamf},
      {"LaunchedDesktopFileOfThisProcessNamingAnotherEntry",
       guarded,
       {},
       {{"GIO_LAUNCHED_DESKTOP_FILE", launched}},
       true,
       ids::guarded,
       ids::launched},
      {"SecondDesktopFileWithTheSameExec",
       guarded,
       {},
       {{"GIO_LAUNCHED_DESKTOP_FILE", desktopEntryPath(ids::guardedTwin)}},
       true,
       ids::guarded,
       ids::guardedTwin},
      {"RenamedCopy",
       aliasOfProtectedClient(ProgramAlias::copy),
       {},
       {{"BAMF_DESKTOP_FILE_HINT", bamf}},
       false,
       ids::guarded,
       ids::bamf},
      {"HardLink",
       aliasOfProtectedClient(ProgramAlias::hardLink),
       {},
       {},
       false,
       ids::guarded,
       std::nullopt},
      {"SymbolicLink",
       aliasOfProtectedClient(ProgramAlias::symbolicLink),
       {},
       {},
       false,
       ids::guarded,
       std::nullopt},
      // The process's executable is the loader every program shares; the program is its operand.
      {"RenamedCopyThroughTheDynamicLoader",
       loader,
       {aliasOfProtectedClient(ProgramAlias::copy)},
       {{"BAMF_DESKTOP_FILE_HINT", bamf}},
       false,
       ids::guarded,
       ids::bamf},
      {"RenamedCopyThroughTheDynamicLoaderWithItsOptions",
       loader,
       {"--library-path", "/nonexistent", "--argv0", "photo-frame",
        aliasOfProtectedClient(ProgramAlias::copy)},
       {{"BAMF_DESKTOP_FILE_HINT", bamf}},
       false,
       ids::guarded,
       ids::bamf},
      {"ScriptStartedThroughItsInterpreter",
       scriptPath(),
       {},
       {{"BAMF_DESKTOP_FILE_HINT", bamf}},
       false,
       ids::script,
       ids::bamf},
      {"GtkIdBehindABamfHint",
       unlisted,
       kGtkApp,
       {{"BAMF_DESKTOP_FILE_HINT", bamf}},
       false,
       ids::gtk,
       ids::bamf},
      {"StartupWmClassBehindALaunchedDesktopFile",
       unlisted,
       {"--class", "x,QuellmarStartupClass"},
       {{"GIO_LAUNCHED_DESKTOP_FILE", launched}},
       true,
       ids::startupClass,
       ids::launched},
  };
}

class IdentitySteeringTest : public X11Fixture,
                             public ::testing::WithParamInterface<SteeringCase> {};

TEST_P(IdentitySteeringTest, AnyRouteNamingAProtectedAppProtectsTheProcess) {
  const auto& param = GetParam();
  QProcessEnvironment environment;
  for (const auto& [name, value] : param.environment) {
    environment.insert(name, QString::fromStdString(value));
  }
  // Protects only this case's identifier, then checks that lockTarget, runningTargets and
  // isRunning all agree on the same target.
  controller->setProtectedIdentifiers({param.protectedId});
  ClientProcess client(param.arguments, environment, param.ownLaunchPid, param.program);
  auto app = waitForApplication(client.pid());
  ASSERT_TRUE(app);
  // Confirms the hint really set the first identifier, so a pass does not come from a hint that
  // was ignored.
  if (param.selfNamed) {
    EXPECT_EQ(app->identifier, param.selfNamed) << "the steering hint did not take";
  }
  const auto target = targetOf(param.protectedId, client.pid());
  EXPECT_EQ(controller->lockTarget(*app), target);
  EXPECT_EQ(controller->runningTargets({param.protectedId}), std::vector<AppLockTarget>{target});
  EXPECT_TRUE(controller->isRunning(target));
}

INSTANTIATE_TEST_SUITE_P(Routes, IdentitySteeringTest, ::testing::ValuesIn(steeringCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A launch variable inherited from a parent says nothing about the child, and a program that only
// resembles a protected one is another program.
class IdentityProtectionTest : public X11Fixture {};

// The launched variable names a protected entry but pid 1 as the launcher, and the unlisted copy
// matches no Exec, so the process has no identifiers and no lock target.
TEST_F(IdentityProtectionTest, InheritedLaunchVariableAndAnotherProgramProtectNothing) {
  controller->setProtectedIdentifiers({ids::launched, ids::guarded});
  QProcessEnvironment environment;
  environment.insert("GIO_LAUNCHED_DESKTOP_FILE",
                     QString::fromStdString(desktopEntryPath(ids::launched)));
  environment.insert("GIO_LAUNCHED_DESKTOP_FILE_PID", "1");
  ClientProcess client({}, environment, false, unlistedClientPath());
  auto app = waitForApplication(client.pid());
  ASSERT_TRUE(app);
  EXPECT_TRUE(app->identifiers.empty());
  EXPECT_EQ(controller->lockTarget(*app), std::nullopt);
  EXPECT_TRUE(controller->runningTargets({ids::launched, ids::guarded}).empty());
}

}  // namespace
}  // namespace quellmar::testing
