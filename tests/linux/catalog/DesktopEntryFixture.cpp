// SPDX-License-Identifier: GPL-3.0-or-later
#include "DesktopEntryFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quellmar::test {

void DesktopEntryFixture::SetUp() {
  ASSERT_TRUE(dir_.isValid());
  for (const QString& folder : {homeApps(), localApps(), systemApps(), elsewhere()}) {
    ASSERT_TRUE(QDir().mkpath(folder));
  }
  // Points the XDG data lookup into the temporary directory, so the code under test sees only
  // entries the tests write; local is listed before system in the search order.
  qputenv("XDG_DATA_HOME", QFile::encodeName(root() + "/home"));
  qputenv("XDG_DATA_DIRS", QFile::encodeName(root() + "/local:" + root() + "/system"));
}

QString DesktopEntryFixture::write(const QString& path, const QByteArray& contents) {
  // Creates missing parent folders first, so a test can write at any depth; a failed open is
  // reported with the path, but the path is still returned.
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  file.write(contents);
  return path;
}

QByteArray DesktopEntryFixture::entry(const QByteArray& name, const QByteArray& extraLines) {
  QByteArray text = "[Desktop Entry]\nType=Application\nExec=/bin/true\n";
  // A null name leaves out the Name key, while an empty but non-null name writes "Name=" with no
  // value.
  if (!name.isNull()) {
    text += "Name=" + name + "\n";
  }
  return text + extraLines;
}

}  // namespace quellmar::test
