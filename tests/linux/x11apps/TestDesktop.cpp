// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestDesktop.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <cstdlib>
#include <fstream>

namespace quellmar::testing {

namespace {

std::string applicationsFolder() {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  return std::string(dataHome ? dataHome : "/nonexistent") + "/applications";
}

void writeEntry(const char* id, const std::string& extraLines, const std::string& exec) {
  std::ofstream file(applicationsFolder() + "/" + id);
  file << "[Desktop Entry]\nType=Application\nName=" << id << "\nExec=" << exec << "\n"
       << extraLines;
}

}  // namespace

std::string desktopEntryPath(const char* id) {
  return applicationsFolder() + "/" + id;
}

void installTestDesktopEntries() {
  // These tests only run inside the private desktop, never against the user's own folders.
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (!dataHome || std::string(dataHome).rfind("/tmp/quellmar-desktop.", 0) != 0) {
    std::fprintf(stderr, "x11apps_tests must run under scripts/with-desktop.sh\n");
    std::exit(1);
  }
  QDir().mkpath(QString::fromStdString(applicationsFolder()));
  const std::string inert = "/bin/true";
  writeEntry(ids::launched, "", inert);
  writeEntry(ids::bamf, "", inert);
  writeEntry(ids::gtk, "", inert);
  writeEntry(ids::kde, "", inert);
  writeEntry(ids::startupClass, "StartupWMClass=QuellmarStartupClass\n", inert);
  writeEntry(ids::startupClassShadow, "", inert);
  writeEntry(ids::classAsId, "", inert);
  writeEntry(ids::exec, "", QUELLMAR_TEST_CLIENT);
  writeEntry(ids::second, "", inert);
  writeEntry(ids::own, "", inert);
  writeEntry(ids::flatpak, "", inert);
  writeEntry(ids::guarded, "", protectedClientPath().toStdString());
  writeEntry(ids::guardedTwin, "", protectedClientPath().toStdString());
  writeEntry(ids::script, "", scriptPath().toStdString());
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Let the event loop really wait (with a tick to come back): the shell's X connection drains
  // what xcb queued during round trips just before the loop blocks, as it does in the program.
  QTimer tick;
  tick.start(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

namespace {

// The test client with `tail` appended: it still runs, and its bytes are its own.
QString clientCopy(const QString& name, const QByteArray& tail) {
  const QString path = QDir::homePath() + QLatin1Char('/') + name;
  if (!QFile::exists(path)) {
    QFile::copy(QStringLiteral(QUELLMAR_TEST_CLIENT), path);
    QFile file(path);
    file.open(QIODevice::Append);
    file.write(tail);
    file.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
  }
  return path;
}

}  // namespace

QString unlistedClientPath() {
  return clientCopy(QStringLiteral("unlisted-client"), QByteArray("\n\n"));
}

QString protectedClientPath() {
  return clientCopy(QStringLiteral("protected-client"), QByteArray("\n"));
}

QString aliasOfProtectedClient(ProgramAlias alias) {
  const QString original = protectedClientPath();
  const QString path =
      QDir::homePath() + QStringLiteral("/renamed-") + QString::number(static_cast<int>(alias));
  if (QFile::exists(path)) {
    return path;
  }
  switch (alias) {
    case ProgramAlias::copy:
      QFile::copy(original, path);
      break;
    case ProgramAlias::hardLink:
      // A failed link leaves no file: the test that asked for it then fails on a missing program.
      if (::link(QFile::encodeName(original).constData(), QFile::encodeName(path).constData()) !=
          0) {
        return {};
      }
      break;
    case ProgramAlias::symbolicLink:
      QFile::link(original, path);
      break;
  }
  return path;
}

QString scriptPath() {
  const QString path = QDir::homePath() + QStringLiteral("/script-app");
  if (!QFile::exists(path)) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("#!" QUELLMAR_TEST_CLIENT "\n");
    file.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
  }
  return path;
}

ClientProcess::ClientProcess(QStringList arguments, QProcessEnvironment extra, bool ownLaunchPid,
                             QString program)
    : process_(std::make_unique<QProcess>()) {
  auto environment = QProcessEnvironment::systemEnvironment();
  environment.insert(extra);
  process_->setProcessEnvironment(environment);
  process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  if (ownLaunchPid) {
    // The launcher records the very process it started; exec keeps the identifier.
    arguments.prepend(program);
    arguments.prepend(
        QStringLiteral("export GIO_LAUNCHED_DESKTOP_FILE_PID=$$; exec \"$0\" \"$@\""));
    arguments.prepend(QStringLiteral("-c"));
    process_->start(QStringLiteral("/bin/sh"), arguments);
  } else {
    process_->start(program, arguments);
  }
  if (!process_->waitForStarted(5000)) {
    ADD_FAILURE() << "test client did not start";
    return;
  }
  pid_ = static_cast<pid_t>(process_->processId());
}

ClientProcess::~ClientProcess() {
  kill();
}

void ClientProcess::kill() {
  if (process_->state() != QProcess::NotRunning) {
    process_->kill();
    process_->waitForFinished(5000);
  }
}

}  // namespace quellmar::testing
