// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QStackedLayout>
#include <QWidget>

#include "ui/MainWindowBindings.h"

namespace quellmar::ui {

class ContentView;
class FirstRunSetupView;

// The main window's content: the first-run guide or the main content, and the "Couldn’t open
// app" alert for both.
class FirstRunRootView : public QWidget {
  Q_OBJECT
 public:
  explicit FirstRunRootView(MainWindowBindings& bindings, QWidget* parent = nullptr);

  bool isShowingSetup() const { return showSetup_; }
  FirstRunSetupView* guide() const { return guide_; }
  ContentView* content() const { return content_; }
  QMessageBox* operationAlert() const { return alert_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void setShowSetup(bool show);
  void runtimeChanged();
  void presentOperationError();
  void finish();

  MainWindowBindings& bindings_;
  bool showSetup_ = false;
  QStackedLayout* stack_;
  QPointer<FirstRunSetupView> guide_;
  QPointer<ContentView> content_;
  QPointer<QMessageBox> alert_;
};

// The one main window, titled "Quellmar": 760 × 520 when created, never smaller than 700 × 480.
class MainWindow : public QWidget {
  Q_OBJECT
 public:
  explicit MainWindow(MainWindowBindings& bindings, QWidget* parent = nullptr);
  FirstRunRootView* root() const { return root_; }

 private:
  FirstRunRootView* root_;
};

}  // namespace quellmar::ui
