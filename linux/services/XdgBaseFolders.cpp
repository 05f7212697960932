// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/XdgBaseFolders.h"

#include <QDir>

namespace quellmar {

QString absoluteFromEnvironment(const char* name) {
  const QString value = qEnvironmentVariable(name);
  return QDir::isAbsolutePath(value) ? value : QString();
}

// For example, a relative XDG_DATA_HOME such as "data" is ignored, and with HOME=/home/a the
// result is /home/a/.local/share. An empty or relative HOME gives empty.
QString userBaseFolder(const char* variable, const char* belowHome) {
  const QString folder = absoluteFromEnvironment(variable);
  if (!folder.isEmpty()) {
    return folder;
  }
  const QString home = absoluteFromEnvironment("HOME");
  return home.isEmpty() ? QString() : home + QLatin1Char('/') + QString::fromUtf8(belowHome);
}

}  // namespace quellmar
