// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "services/InstalledAppCatalog.h"
#include "settings/ProtectionConfiguration.h"

namespace quellmar::ui {

// The apps of the catalog the picker offers: catalog order, without those already protected,
// keeping those that match the query.
std::vector<InstalledApp> visiblePickerApps(const std::vector<InstalledApp>& apps,
                                            const std::set<std::string>& existingIDs,
                                            const QString& query);

// The sheet in which the user ticks apps to protect. It saves nothing: "Add Apps" hands the
// ticked apps to `add` and closes; Cancel (Escape) just closes.
class AppPickerDialog : public QDialog {
  Q_OBJECT
 public:
  using AddAction = std::function<void(std::vector<ProtectedApp>)>;
  // Shows a file dialog for desktop entries and answers the chosen files (nothing on cancel).
  using ChooseFiles = std::function<void(QWidget* parent, std::function<void(std::vector<QUrl>)>)>;

  AppPickerDialog(InstalledAppCatalog& catalog, std::set<std::string> existingIDs, AddAction add,
                  QWidget* parent = nullptr, ChooseFiles chooseFiles = {});

  const std::set<std::string>& selection() const { return selection_; }
  const std::optional<QString>& importMessage() const { return importMessage_; }
  QListWidget* list() const { return list_; }
  QLineEdit* searchField() const { return search_; }

  // The standard file dialog on desktop entries, opened without blocking.
  static void chooseDesktopEntries(QWidget* parent, std::function<void(std::vector<QUrl>)> done);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void render();
  void renderList(const std::vector<InstalledApp>& visible);
  void importChosen(const std::vector<QUrl>& urls);
  void addAndClose();

  InstalledAppCatalog& catalog_;
  std::set<std::string> existingIDs_;
  AddAction add_;
  ChooseFiles chooseFiles_;
  std::set<std::string> selection_;
  std::optional<QString> importMessage_;
  bool refreshedOnShow_ = false;
  // The catalog published again: icons may have changed although the rows have not.
  bool iconsStale_ = false;

  QLineEdit* search_;
  QStackedWidget* states_;
  QListWidget* list_;
  QLabel* nothingHeadline_;
  QPushButton* chooseApps_;
  QLabel* importNote_;
  QToolButton* refresh_;
  QLabel* selectedCount_;
  QPushButton* cancel_;
  QPushButton* addApps_;
};

// Presents the picker as a window-modal sheet over `parent`; it deletes itself when closed.
void presentAppPicker(InstalledAppCatalog& catalog, QWidget* parent,
                      std::vector<std::string> existingIDs,
                      std::function<void(std::vector<ProtectedApp>)> add);

}  // namespace quellmar::ui
