// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/AppPickerDialog.h"

#include <utility>

#include <QFileDialog>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "text/QtTranslation.h"
#include "ui/BusyIndicator.h"
#include "ui/ProtectedAppRow.h"
#include "ui/Style.h"
#include "ui/SymbolIcon.h"

namespace quellmar::ui {
namespace {

// Item data role under which each list row keeps its app's bundle identifier. Ticking, row
// comparison and icon lookup all read the identifier from here, never from the shown name.
constexpr int kBundleIdentifierRole = Qt::UserRole + 1;

// Auto-default is off, so a focused button does not take over Enter. Only the button made default
// explicitly, "Add Apps", answers it.
QPushButton* makeButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setAccessibleName(text);
  button->setAutoDefault(false);
  return button;
}

}  // namespace

// Keeps catalog order and drops protected apps before testing the query. Example: apps [A, B, C],
// existingIDs {B}, and a query that A and B match gives [A].
std::vector<InstalledApp> visiblePickerApps(const std::vector<InstalledApp>& apps,
                                            const std::set<std::string>& existingIDs,
                                            const QString& query) {
  std::vector<InstalledApp> out;
  for (const auto& app : apps) {
    if (!existingIDs.contains(app.bundleIdentifier) && app.matches(query)) {
      out.push_back(app);
    }
  }
  return out;
}

// An empty chooseFiles falls back to the static chooseDesktopEntries, so "Choose Apps…" always has
// a chooser to call.
AppPickerDialog::AppPickerDialog(InstalledAppCatalog& catalog, std::set<std::string> existingIDs,
                                 AddAction add, QWidget* parent, ChooseFiles chooseFiles)
    : QDialog(parent),
      catalog_(catalog),
      existingIDs_(std::move(existingIDs)),
      add_(std::move(add)),
      chooseFiles_(chooseFiles ? std::move(chooseFiles) : &AppPickerDialog::chooseDesktopEntries) {
  setWindowTitle(qtx("Add Apps"));
  setAccessibleName(qtx("Add Apps"));
  setFixedWidth(440);
  setMinimumHeight(520);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(16);

  auto* titles = new QVBoxLayout;
  titles->setSpacing(5);
  titles->addWidget(makeLabel(qtx("Add Apps"), TextRole::title2, false, false, QFont::DemiBold));
  titles->addWidget(
      makeLabel(qtx("Choose apps to protect with system authentication."), TextRole::body, true));
  column->addLayout(titles);

  search_ = new QLineEdit(this);
  search_->setPlaceholderText(qtx("Search installed apps"));
  search_->setAccessibleName(qtx("Search installed apps"));
  search_->setClearButtonEnabled(true);
  // Every edit of the query refilters and redraws through render().
  connect(search_, &QLineEdit::textChanged, this, &AppPickerDialog::render);
  column->addWidget(search_);

  // Page order matters: render() switches by index, with 0 loading, 1 list and 2 nothing-to-add.
  // That is the order the three addWidget calls below follow.
  states_ = new QStackedWidget(this);
  auto* loading = new QWidget(states_);
  auto* loadingColumn = new QVBoxLayout(loading);
  loadingColumn->setSpacing(10);
  loadingColumn->addStretch(1);
  loadingColumn->addWidget(new BusyIndicator(24, loading), 0, Qt::AlignHCenter);
  auto* finding = makeLabel(qtx("Finding installed apps…"), TextRole::body, true);
  finding->setAlignment(Qt::AlignHCenter);
  loadingColumn->addWidget(finding);
  loadingColumn->addStretch(1);
  states_->addWidget(loading);

  list_ = new QListWidget(states_);
  list_->setAccessibleName(qtx("Installed apps"));
  list_->setIconSize(QSize(32, 32));
  list_->setSpacing(2);
  list_->setUniformItemSizes(true);
  // Rows are ticked, not selected. The check state is the only selection, and it is mirrored in
  // selection_.
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setStyleSheet(
      QStringLiteral("QListWidget { border: 1px solid palette(mid); "
                     "border-radius: 6px; padding: 4px; }"));
  // Mirrors a row's tick into selection_, then redraws so the count and the Add button follow.
  // renderList blocks the list's signals, so its own setCheckState and setIcon calls do not come
  // back here.
  connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    const std::string id = item->data(kBundleIdentifierRole).toString().toStdString();
    if (item->checkState() == Qt::Checked) {
      selection_.insert(id);
    } else {
      selection_.erase(id);
    }
    render();
  });
  // Activating a row flips its tick. The itemChanged that follows updates selection_.
  connect(list_, &QListWidget::itemActivated, this, [](QListWidgetItem* item) {
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  });
  states_->addWidget(list_);

  auto* nothing = new QWidget(states_);
  auto* nothingColumn = new QVBoxLayout(nothing);
  nothingColumn->setSpacing(8);
  nothingColumn->addStretch(1);
  // The text is left empty here; render() sets it from whether a query is typed.
  nothingHeadline_ = makeLabel(QString(), TextRole::headline);
  nothingHeadline_->setAlignment(Qt::AlignHCenter);
  nothingColumn->addWidget(nothingHeadline_);
  auto* excluded =
      makeLabel(qtx("Quellmar and essential recovery tools are excluded."), TextRole::body, true);
  excluded->setAlignment(Qt::AlignHCenter);
  nothingColumn->addWidget(excluded);
  nothingColumn->addStretch(1);
  states_->addWidget(nothing);
  column->addWidget(states_, 1);

  auto* importRow = new QHBoxLayout;
  chooseApps_ = makeButton(qtx("Choose Apps…"), this);
  // The chooser may answer after the dialog has been deleted, so the callback holds a QPointer and
  // checks it first. An empty answer is ignored, which covers a cancelled file dialog.
  connect(chooseApps_, &QPushButton::clicked, this, [this] {
    QPointer<AppPickerDialog> self(this);
    chooseFiles_(this, [self](std::vector<QUrl> urls) {
      if (self && !urls.empty()) {
        self->importChosen(urls);
      }
    });
  });
  importRow->addWidget(chooseApps_);
  importRow->addWidget(
      makeLabel(qtx("For apps in another folder"), TextRole::caption, true, false));
  importRow->addStretch(1);
  column->addLayout(importRow);
  importNote_ = makeLabel(QString(), TextRole::caption, true);
  column->addWidget(importNote_);

  auto* bottom = new QHBoxLayout;
  refresh_ = new QToolButton(this);
  refresh_->setIcon(symbolIcon(QStringLiteral("arrow.clockwise")));
  refresh_->setToolTip(qtx("Refresh installed apps"));
  refresh_->setAccessibleName(qtx("Refresh installed apps"));
  // Refresh only asks the catalog. The outcome comes back through the appsChanged and
  // isLoadingChanged connections below.
  connect(refresh_, &QToolButton::clicked, this, [this] { catalog_.refresh(); });
  bottom->addWidget(refresh_);
  selectedCount_ = makeLabel(QString(), TextRole::caption, true, false);
  bottom->addWidget(selectedCount_);
  bottom->addStretch(1);
  cancel_ = makeButton(qtx("Cancel"), this);
  // Cancel rejects the dialog without calling add_.
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  bottom->addWidget(cancel_);
  addApps_ = makeButton(qtx("Add Apps"), this);
  addApps_->setDefault(true);
  connect(addApps_, &QPushButton::clicked, this, &AppPickerDialog::addAndClose);
  bottom->addWidget(addApps_);
  column->addLayout(bottom);

  // A republished catalog can carry new icons for unchanged rows. The flag makes the next
  // renderList reload icons even when it keeps the rows.
  connect(&catalog_, &InstalledAppCatalog::appsChanged, this, [this] {
    iconsStale_ = true;
    render();
  });
  connect(&catalog_, &InstalledAppCatalog::isLoadingChanged, this, &AppPickerDialog::render);
  // First draw, before any load has been requested. This usually shows the nothing or loading page
  // until showEvent refreshes.
  render();
}

void AppPickerDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The refresh and the focus move happen only on the first show. Later shows keep the current
  // results and query.
  if (!refreshedOnShow_) {
    refreshedOnShow_ = true;
    catalog_.refresh();
    search_->setFocus();
  }
}

void AppPickerDialog::render() {
  const bool loading = catalog_.isLoading();
  const auto visible = visiblePickerApps(catalog_.apps(), existingIDs_, search_->text());
  // The spinner appears only while nothing has loaded yet. During a refresh with apps already
  // known, the list stays up and the buttons below are disabled instead. Example: loading with
  // five cached apps shows the list.
  if (loading && catalog_.apps().empty()) {
    states_->setCurrentIndex(0);
  } else if (!visible.empty()) {
    renderList(visible);
    states_->setCurrentIndex(1);
  } else {
    nothingHeadline_->setText(search_->text().isEmpty() ? qtx("No more apps to add")
                                                        : qtx("No matching apps"));
    states_->setCurrentIndex(2);
  }
  chooseApps_->setEnabled(!loading);
  refresh_->setEnabled(!loading);
  importNote_->setVisible(importMessage_.has_value());
  importNote_->setText(importMessage_.value_or(QString()));
  // selection_ may hold apps the current query hides, so the count can exceed the ticks on screen.
  selectedCount_->setText(
      nqtx("%1 selected", "%1 selected", selection_.size()).arg(selection_.size()));
  // This matches the early return in addAndClose, so a disabled button and a direct call agree.
  addApps_->setEnabled(!selection_.empty() && !loading);
}

void AppPickerDialog::renderList(const std::vector<InstalledApp>& visible) {
  // Without the blocker, clear(), setIcon and setCheckState would emit itemChanged. The handler
  // would then rewrite selection_ and re-enter render().
  const QSignalBlocker block(list_);
  // Keep the items when the rows are the same, so ticking does not move the view.
  bool same = list_->count() == int(visible.size());
  // Rows count as the same only if count, order and every identifier match. Any difference
  // rebuilds the whole list.
  for (int i = 0; same && i < list_->count(); ++i) {
    same = list_->item(i)->data(kBundleIdentifierRole).toString().toStdString() ==
           visible[std::size_t(i)].bundleIdentifier;
  }
  if (!same) {
    list_->clear();
    for (const auto& app : visible) {
      auto* item = new QListWidgetItem(QString::fromStdString(app.displayName), list_);
      item->setData(kBundleIdentifierRole, QString::fromStdString(app.bundleIdentifier));
      // Checkable but not selectable, in keeping with the list's NoSelection mode.
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
      item->setSizeHint(QSize(0, 40));
    }
  }
  if (!same || std::exchange(iconsStale_, false)) {
    // An app installed since the list was drawn may have its icon only now.
    for (int i = 0; i < list_->count(); ++i) {
      // Indexing visible by list position is valid here: the list was either kept because it
      // matches visible row for row, or rebuilt from it. A missing icon becomes an empty QIcon.
      const auto icon = catalog_.icon(visible[std::size_t(i)].bundleIdentifier);
      list_->item(i)->setIcon(QIcon(appIconPixmap(icon.value_or(QIcon()), 32, this)));
    }
  }
  // Ticks are reapplied from selection_ on every pass, so they survive rebuilds and filtering.
  for (int i = 0; i < list_->count(); ++i) {
    auto* item = list_->item(i);
    const std::string id = item->data(kBundleIdentifierRole).toString().toStdString();
    item->setCheckState(selection_.contains(id) ? Qt::Checked : Qt::Unchecked);
  }
}

void AppPickerDialog::importChosen(const std::vector<QUrl>& urls) {
  // Duplicate picks of the same file count once, so choosing one entry twice is not reported as a
  // rejection.
  std::set<QUrl> distinct(urls.begin(), urls.end());
  const std::vector<InstalledApp> accepted = catalog_.addChosenApps(urls);
  bool anyNew = false;
  for (const auto& app : accepted) {
    // Apps already protected may come back accepted, but they are never ticked and do not count as
    // new.
    if (!existingIDs_.contains(app.bundleIdentifier)) {
      selection_.insert(app.bundleIdentifier);
      anyNew = true;
    }
  }
  // Partial rejection takes precedence. Example: two distinct files, one accepted, gives 1 < 2 and
  // the warning. If all are accepted and one is new, any note is cleared. If all are accepted and
  // none is new, the user is told they are already protected.
  if (accepted.size() < distinct.size()) {
    importMessage_ =
        qtx("Some choices couldn’t be added. Quellmar, recovery tools, background helpers, and "
            "tray-only apps aren’t supported.");
  } else if (anyNew) {
    importMessage_.reset();
  } else {
    importMessage_ = qtx("Those apps are already protected.");
  }
  // Clearing the search shows the newly ticked apps; it also redraws.
  search_->clear();
  // QLineEdit::clear() emits textChanged only if there was text, so this call makes sure the
  // redraw happens when the search was already empty.
  render();
}

void AppPickerDialog::addAndClose() {
  if (selection_.empty() || catalog_.isLoading()) {
    return;
  }
  // Entries follow catalog order, not the order of ticking. A ticked identifier missing from
  // catalog_.apps() is dropped.
  std::vector<ProtectedApp> result;
  const auto& chosen = catalog_.chosenApps();
  for (const auto& app : catalog_.apps()) {
    if (!selection_.contains(app.bundleIdentifier)) {
      continue;
    }
    ProtectedApp entry;
    entry.bundleIdentifier = app.bundleIdentifier;
    entry.displayName = app.displayName;
    // Every new entry starts with the whenYouLeave rule.
    entry.rule = AppRelockRule::whenYouLeave;
    // Only apps brought in through the file chooser have a chosen location. It is stored as a
    // fully encoded URL string; other apps keep the field's default.
    if (auto it = chosen.find(app.bundleIdentifier); it != chosen.end()) {
      entry.selectedLocation = it->second.toString(QUrl::FullyEncoded).toStdString();
    }
    result.push_back(std::move(entry));
  }
  // The callback runs from a local copy, so it does not depend on the dialog still existing once
  // accept() has closed it.
  auto add = add_;
  accept();
  // add_ may be an empty std::function; then the dialog just closes.
  if (add) {
    add(std::move(result));
  }
}

void AppPickerDialog::chooseDesktopEntries(QWidget* parent,
                                           std::function<void(std::vector<QUrl>)> done) {
  auto* dialog = new QFileDialog(parent, qtx("Choose an app to protect"),
                                 QStringLiteral("/usr/share/applications"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setLabelText(QFileDialog::Accept, qtx("Choose"));
  dialog->setNameFilter(qtx("Desktop entries (*.desktop)"));
  dialog->setFileMode(QFileDialog::ExistingFiles);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  QObject::connect(dialog, &QFileDialog::accepted, dialog, [dialog, done] {
    const QList<QUrl> urls = dialog->selectedUrls();
    done(std::vector<QUrl>(urls.begin(), urls.end()));
  });
  dialog->open();
}

// The identifiers go into a set, so duplicates collapse. open() returns at once; the dialog is
// window-modal and deletes itself when closed.
void presentAppPicker(InstalledAppCatalog& catalog, QWidget* parent,
                      std::vector<std::string> existingIDs,
                      std::function<void(std::vector<ProtectedApp>)> add) {
  auto* dialog =
      new AppPickerDialog(catalog, std::set<std::string>(existingIDs.begin(), existingIDs.end()),
                          std::move(add), parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->open();
}

}  // namespace quellmar::ui
