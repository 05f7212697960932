// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <string>

namespace quellmar::test {

// A private XDG tree: $XDG_DATA_HOME = home/, $XDG_DATA_DIRS = local:system, plus an "elsewhere"
// folder outside every search root. Each test gets its own.
class DesktopEntryFixture : public testing::Test {
 protected:
  void SetUp() override;

  QString root() const { return dir_.path(); }
  QString homeApps() const { return root() + "/home/applications"; }
  QString localApps() const { return root() + "/local/applications"; }
  QString systemApps() const { return root() + "/system/applications"; }
  QString elsewhere() const { return root() + "/elsewhere"; }

  // Writes a file (creating folders) and answers its path.
  static QString write(const QString& path, const QByteArray& contents);
  // A minimal application entry with this name and extra lines.
  static QByteArray entry(const QByteArray& name, const QByteArray& extraLines = {});
  static QUrl url(const QString& path) { return QUrl::fromLocalFile(path); }

 private:
  QTemporaryDir dir_;
};

}  // namespace quellmar::test
