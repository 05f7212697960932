// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "ui/AppLockEnvironment.h"

namespace quellmar::ui {

// What the main window reads and calls on the running program (the runtime and its services).
// The application fills it from the runtime; tests fill it with fakes. Whoever fills it calls
// `notifyChanged()` whenever one of the runtime's published values changes.
class MainWindowBindings : public QObject {
  Q_OBJECT
 public:
  AppLockEnvironment appLock;
  // The reason the settings file failed to load at start-up, or none.
  std::function<std::optional<std::string>()> configurationError;
  std::function<std::optional<std::string>()> operationError;
  std::function<void()> clearOperationError;
  std::function<bool()> settingsRequested;
  std::function<void()> clearSettingsRequested;
  std::function<void(const std::string& bundleIdentifier)> openApp;
  // The protection switch; does nothing while the settings file failed to load.
  std::function<void(bool on)> setProtection;
  // The settings file, when the program has a settings store.
  std::function<std::optional<QString>()> settingsFilePath;
  // The launch-at-login section (full or compact card form), each with a controller of its own.
  std::function<QWidget*(bool compact)> makeLaunchAtLoginSection;
  // On GNOME: whether Quellmar's Shell extension is on, offering to switch it on. Unset elsewhere.
  std::function<QWidget*()> makeDesktopExtensionRow;

  void notifyChanged() { Q_EMIT changed(); }

 Q_SIGNALS:
  void changed();
};

// Asks the desktop's file manager to show the file selected (org.freedesktop.FileManager1); when
// no file manager answers, opens the folder that holds it. No shell or command line is involved.
void revealFileInFileManager(const QString& path);

}  // namespace quellmar::ui
