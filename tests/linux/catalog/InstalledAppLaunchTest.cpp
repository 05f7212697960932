// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "DesktopEntryFixture.h"
#include "services/InstalledAppCatalog.h"

namespace quellmar {
namespace {

using test::DesktopEntryFixture;

class LaunchTest : public DesktopEntryFixture {};

QByteArray readWhenWritten(const QString& path) {
  // A real child process: poll for its marker with a deadline.
  QDeadlineTimer deadline(10000);
  while (!deadline.hasExpired()) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
      QByteArray text = file.readAll();
      if (text.endsWith("end\n")) {
        return text;
      }
    }
    QThread::msleep(20);
  }
  return {};
}

TEST_F(LaunchTest, StartsTheEntrysProgramWithoutAShell) {
  const QString marker = root() + "/marker.txt";
  const QString pwned = root() + "/pwned";
  const QString script = write(root() + "/record.sh",
                               "#!/bin/sh\n"
                               "out=\"$QUELLMAR_MARKER\"\n"
                               "printf '%s\\n' \"$GIO_LAUNCHED_DESKTOP_FILE\" >>\"$out\"\n"
                               "for arg in \"$@\"; do printf '%s\\n' \"$arg\" >>\"$out\"; done\n"
                               "printf 'end\\n' >>\"$out\"\n");
  ASSERT_TRUE(QFile::setPermissions(
      script, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::WriteOwner));
  qputenv("QUELLMAR_MARKER", QFile::encodeName(marker));
  // In a shell, the ";" would end the command and "$(...)" would run touch.
  const QByteArray exec = "Exec=" + QFile::encodeName(script) + " a;b \"\\\\$(touch " +
                          QFile::encodeName(pwned) + ")\" 'single $HOME' %U\n";
  const QString path = write(systemApps() + "/org.example.Recorder.desktop",
                             "[Desktop Entry]\nType=Application\nName=Recorder\n" + exec);

  ASSERT_TRUE(InstalledAppCatalog::launch(QUrl::fromLocalFile(path)));
  // GIO names the entry in the child's environment, which tells running apps apart later.
  EXPECT_EQ(readWhenWritten(marker), QFile::encodeName(path) + "\na;b\n$(touch " +
                                         QFile::encodeName(pwned) + ")\nsingle $HOME\nend\n");
  EXPECT_FALSE(QFileInfo::exists(pwned));
}

TEST_F(LaunchTest, RefusesWhatItCannotStart) {
  const QString link = write(systemApps() + "/link.desktop", "[Desktop Entry]\nType=Link\nURL=x\n");
  const QString missing = write(
      systemApps() + "/missing.desktop",
      "[Desktop Entry]\nType=Application\nName=Missing\nExec=/nonexistent/quellmar-program\n");
  EXPECT_FALSE(InstalledAppCatalog::launch(QUrl::fromLocalFile(link)));
  EXPECT_FALSE(InstalledAppCatalog::launch(QUrl::fromLocalFile(root() + "/absent.desktop")));
  EXPECT_FALSE(InstalledAppCatalog::launch(QUrl("https://example.org/app.desktop")));
  EXPECT_FALSE(InstalledAppCatalog::launch(QUrl::fromLocalFile(missing)));
}

}  // namespace
}  // namespace quellmar
