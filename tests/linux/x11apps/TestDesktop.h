// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace quellmar::testing {

// Desktop-file IDs installed into the private XDG data folder before anything asks GIO.
namespace ids {
inline constexpr const char* launched = "org.quellmar.test.Launched.desktop";
inline constexpr const char* bamf = "org.quellmar.test.Bamf.desktop";
inline constexpr const char* gtk = "org.quellmar.test.Gtk.desktop";
inline constexpr const char* kde = "org.quellmar.test.Kde.desktop";
inline constexpr const char* startupClass = "org.quellmar.test.StartupClass.desktop";
inline constexpr const char* startupClassShadow = "quellmarstartupclass.desktop";
inline constexpr const char* classAsId = "quellmarclassid.desktop";
inline constexpr const char* exec = "org.quellmar.test.Exec.desktop";
inline constexpr const char* second = "org.quellmar.test.Second.desktop";
inline constexpr const char* own = "io.quellmar.Quellmar.desktop";
inline constexpr const char* flatpak = "org.quellmar.test.Flatpak.desktop";
// Runs protectedClientPath(); the twin's Exec is the same, as a second menu entry's would be.
inline constexpr const char* guarded = "org.quellmar.test.Guarded.desktop";
inline constexpr const char* guardedTwin = "org.quellmar.test.GuardedTwin.desktop";
// Runs scriptPath(), a script the test client interprets.
inline constexpr const char* script = "org.quellmar.test.Script.desktop";
}  // namespace ids

void installTestDesktopEntries();
std::string desktopEntryPath(const char* id);

// A program that no desktop entry's Exec names (the test client with other bytes at its end).
QString unlistedClientPath();
// The program ids::guarded runs (the test client with a byte of its own at its end), and ways
// to reach it under another name: a copy, a hard link, a symbolic link.
QString protectedClientPath();
enum class ProgramAlias { copy, hardLink, symbolicLink };
QString aliasOfProtectedClient(ProgramAlias alias);
// A script whose interpreter is the test client.
QString scriptPath();

// Processes Qt events until `done` answers true or the deadline passes; answers `done()`.
bool waitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));

// One test client process with the arguments and environment given.
class ClientProcess {
 public:
  explicit ClientProcess(QStringList arguments, QProcessEnvironment extra = {},
                         bool ownLaunchPid = false,
                         QString program = QStringLiteral(QUELLMAR_TEST_CLIENT));
  ~ClientProcess();
  ClientProcess(const ClientProcess&) = delete;
  ClientProcess& operator=(const ClientProcess&) = delete;

  pid_t pid() const { return pid_; }
  // SIGKILL, and wait until it has been reaped.
  void kill();

 private:
  std::unique_ptr<QProcess> process_;
  pid_t pid_ = 0;
};

}  // namespace quellmar::testing
