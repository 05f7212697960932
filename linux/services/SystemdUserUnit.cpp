// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/SystemdUserUnit.h"

#include "services/XdgBaseFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

#include <memory>
#include <utility>

#include "tasks/Completion.h"

namespace quellmar {

namespace {

// The user manager's private socket: it runs for this user now.
bool hasUserManager() {
  // A relative or unset XDG_RUNTIME_DIR reads as empty here, so no user manager is assumed and
  // systemctl is never run.
  const QString runtime = absoluteFromEnvironment("XDG_RUNTIME_DIR");
  return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/systemd/private"));
}

// (Literals stay out of the coroutines below: GCC 12 miscompiles a string literal bound to a
// reference inside a coroutine.)
QStringList forUserManager(QStringList arguments) {
  // --user goes first so every call reaches the per-user manager; callers pass only the subcommand
  // and its arguments.
  arguments.prepend(QStringLiteral("--user"));
  return arguments;
}

QStringList graphicalSessionQuery() {
  return {QStringLiteral("is-active"), QStringLiteral("graphical-session.target")};
}

// Only an answer that exited 0 and printed exactly "active" after trimming counts. No answer, a
// crashed systemctl (exit -1) or a state such as "activating" reads as false.
bool saysActive(const std::optional<SystemctlAnswer>& answer) {
  return answer && answer->exitCode == 0 && answer->output.trimmed() == QStringLiteral("active");
}

// Resolves to none without starting a process when no user manager runs or systemctl cannot be
// started; otherwise to its exit code and standard output.
Task<std::optional<SystemctlAnswer>> runSystemctl(QStringList arguments) {
  if (!hasUserManager()) {
    co_return std::nullopt;
  }
  arguments = forUserManager(std::move(arguments));
  Completion<std::optional<SystemctlAnswer>> finished(
      [arguments](Completion<std::optional<SystemctlAnswer>>::Resolver resolve) {
        // The process has no parent and deletes itself with deleteLater in whichever handler
        // resolves, so it lives until systemctl has finished.
        auto* process = new QProcess();
        QObject::connect(process, &QProcess::finished, process,
                         [process, resolve](int exitCode, QProcess::ExitStatus status) {
                           SystemctlAnswer answer;
                           // A crash is reported as -1, so callers never take whatever code
                           // QProcess gives for it as success.
                           answer.exitCode = status == QProcess::NormalExit ? exitCode : -1;
                           answer.output = QString::fromUtf8(process->readAllStandardOutput());
                           resolve(answer);
                           process->deleteLater();
                         });
        QObject::connect(process, &QProcess::errorOccurred, process,
                         [process, resolve](QProcess::ProcessError error) {
                           // Only FailedToStart resolves here: QProcess emits no finished signal
                           // for it, while other errors such as a crash are followed by finished,
                           // which resolves then.
                           if (error == QProcess::FailedToStart) {
                             resolve(std::nullopt);
                             process->deleteLater();
                           }
                         });
        // Standard input is the null device, so systemctl never waits to read input.
        process->setStandardInputFile(QProcess::nullDevice());
        process->start(QStringLiteral("systemctl"), arguments);
      });
  co_return co_await finished;
}

Expected<void, std::string> writeFile(const QString& path, const QByteArray& contents) {
  QSaveFile file(path);
  // With the direct-write fallback off, a folder where no temporary file can be made fails instead
  // of having the unit file written in place.
  file.setDirectWriteFallback(false);
  if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() ||
      !file.commit()) {
    return unexpected(file.errorString().toStdString());
  }
  return {};
}

Expected<void, std::string> removeIfThere(const QString& path) {
  QFile file(path);
  // QFile::exists follows links, so a dangling link reads as absent; isSymLink catches it so a
  // broken wants link is still removed. A path that is not there counts as success.
  if (!file.exists() && !QFileInfo(path).isSymLink()) {
    return {};
  }
  if (!file.remove()) {
    return unexpected(file.errorString().toStdString());
  }
  return {};
}

}  // namespace

UserSystemctl systemUserSystemctl() {
  // runSystemctl keeps no state, so the plain function converts directly to the std::function.
  return &runSystemctl;
}

QString SystemdUserUnit::unitName() {
  return QStringLiteral("io.quellmar.Quellmar.service");
}

QString SystemdUserUnit::unitFolder() {
  // For example, with XDG_CONFIG_HOME unset and HOME=/home/a this gives
  // /home/a/.config/systemd/user.
  const QString configHome = userBaseFolder("XDG_CONFIG_HOME", ".config");
  return configHome.isEmpty() ? QString()
                              : QDir::cleanPath(configHome + QStringLiteral("/systemd/user"));
}

QString SystemdUserUnit::unitPath() {
  const QString folder = unitFolder();
  return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + unitName();
}

QString SystemdUserUnit::wantsLinkPath() {
  const QString folder = unitFolder();
  return folder.isEmpty()
             ? QString()
             : folder + QStringLiteral("/graphical-session.target.wants/") + unitName();
}

std::optional<QString> SystemdUserUnit::execStartValue(const QString& program) {
  if (!QDir::isAbsolutePath(program)) {
    return std::nullopt;
  }
  QString quoted = QStringLiteral("\"");
  for (const QChar c : program) {
    // systemd refuses an executable whose name holds quotes or backslashes, escaped or not.
    if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('"') ||
        c == QLatin1Char('\'') || c == QLatin1Char('\\')) {
      return std::nullopt;
    }
    // A specifier otherwise; "$" is taken literally in the executable's name.
    quoted += c == QLatin1Char('%') ? QStringLiteral("%%") : QString(c);
  }
  return quoted + QStringLiteral("\" --background");
}

QByteArray SystemdUserUnit::unitContents(const QString& program) {
  return QStringLiteral(
             "[Unit]\n"
             "Description=Quellmar application locker\n"
             "Documentation=man:quellmar(1)\n"
             "PartOf=graphical-session.target\n"
             "After=graphical-session.target\n"
             "\n"
             "[Service]\n"
             "ExecStart=%1\n"
             "# A crash or a kill is restarted; a quit the owner confirmed exits 0 and stays.\n"
             "Restart=on-failure\n"
             "RestartSec=1\n"
             "\n"
             "[Install]\n"
             "WantedBy=graphical-session.target\n")
      .arg(execStartValue(program).value_or(QString()))
      .toUtf8();
}

bool SystemdUserUnit::isEnabled() {
  const QString link = wantsLinkPath();
  if (link.isEmpty()) {
    return false;
  }
  const QFileInfo info(link);
  // Both sides are canonicalized, so only a link that resolves to the existing unit file counts. A
  // dangling link, a link to another file, or a missing unit file reads as off.
  return info.exists() && info.canonicalFilePath() == QFileInfo(unitPath()).canonicalFilePath();
}

Expected<void, std::string> SystemdUserUnit::enable(const QString& program) {
  const QString link = wantsLinkPath();
  if (link.isEmpty() || !execStartValue(program)) {
    return unexpected(std::string("Quellmar's program cannot be started from a user unit."));
  }
  const QString linkFolder = QFileInfo(link).absolutePath();
  // Making the wants folder also makes the unit folder above it, which writeFile needs.
  if (!QDir().mkpath(linkFolder)) {
    return unexpected("Could not create the folder " + linkFolder.toStdString() + ".");
  }
  if (auto written = writeFile(unitPath(), unitContents(program)); !written) {
    return written;
  }
  // QFile::link does not replace an existing file, so an old link is removed first.
  if (auto removed = removeIfThere(link); !removed) {
    return removed;
  }
  // The relative target resolves from graphical-session.target.wants to the unit file beside that
  // folder.
  if (!QFile::link(QStringLiteral("../") + unitName(), link)) {
    return unexpected("Could not link " + link.toStdString() + ".");
  }
  return {};
}

Expected<void, std::string> SystemdUserUnit::disable() {
  const QString link = wantsLinkPath();
  if (link.isEmpty()) {
    return {};
  }
  // The link goes first, so a unit file that cannot be removed still leaves the unit switched off.
  // With no folder nothing can be on, so that counts as success.
  if (auto removed = removeIfThere(link); !removed) {
    return removed;
  }
  return removeIfThere(unitPath());
}

Task<bool> SystemdUserUnit::startsGraphicalSession(UserSystemctl systemctl) {
  // A missing answer, including having no user manager, counts as the manager not running the
  // graphical session.
  co_return saysActive(co_await systemctl(graphicalSessionQuery()));
}

}  // namespace quellmar
