// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QListWidget>
#include <QPointer>
#include <QStackedWidget>
#include <QWidget>
#include <optional>

#include "ui/MainWindowBindings.h"

namespace quellmar::ui {

class AppLockPage;

enum class Destination { appLock, settings, about };

// The main window's content once the guide is done: a sidebar (App Lock, Settings, About) and
// the chosen page. Holds only view state; changes go through the runtime or the coordinator.
class ContentView : public QWidget {
  Q_OBJECT
 public:
  explicit ContentView(MainWindowBindings& bindings, QWidget* parent = nullptr);

  std::optional<Destination> destination() const { return destination_; }
  // None deselects the sidebar row; the App Lock page is then shown.
  void setDestination(std::optional<Destination> destination);
  QListWidget* sidebar() const { return sidebar_; }
  QWidget* currentPage() const { return detail_->currentWidget(); }
  AppLockPage* appLockPage() const { return appLock_; }
  // The Privacy sheet while it is shown.
  QDialog* privacySheet() const { return privacy_; }
  void showPrivacy();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* buildSettingsPage();
  QWidget* buildAboutPage();
  void honourSettingsRequest();

  MainWindowBindings& bindings_;
  std::optional<Destination> destination_ = Destination::appLock;
  QListWidget* sidebar_;
  QStackedWidget* detail_;
  AppLockPage* appLock_;
  QWidget* settings_;
  QWidget* about_;
  QPointer<QDialog> privacy_;
};

}  // namespace quellmar::ui
