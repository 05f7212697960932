// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ContentView.h"

#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "QuellmarVersion.h"
#include "text/QtTranslation.h"
#include "ui/AppIconTheme.h"
#include "ui/AppLockPage.h"
#include "ui/CardFrame.h"
#include "ui/Style.h"
#include "ui/SymbolIcon.h"

namespace quellmar::ui {
namespace {

// Per-row data of the sidebar: the page as an int, whether the row opens a section, and the symbol
// name kept so icons can be redrawn on a palette change.
constexpr int kDestinationRole = Qt::UserRole + 1;
constexpr int kSectionStartRole = Qt::UserRole + 2;
constexpr int kSymbolRole = Qt::UserRole + 3;
// Pixels of blank space above a row that starts a section. It is added to both the row's size hint
// and the delegate's painting.
constexpr int kSectionGap = 14;

// Draws a row that starts a section below a gap of its own height.
class SidebarDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Paints into the lower part of the row only. Example: a section-start row 48 px high (34 + 14)
  // draws its normal 34 px row below a 14 px gap, and the gap takes no selection highlight.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem shifted(option);
    if (index.data(kSectionStartRole).toBool()) {
      shifted.rect.setTop(shifted.rect.top() + kSectionGap);
    }
    QStyledItemDelegate::paint(painter, shifted, index);
  }
};

// Quellmar's own symbols, in the accent colour, and in the selection's text colour on the
// selected row so that they never vanish into the accent behind them.
QIcon sidebarIcon(const QString& symbol, const QWidget* widget) {
  QIcon icon;
  const QSize size(18, 18);
  // Pixmaps at 1x and 2x cover high-density screens. Each scale has a Normal version in the accent
  // and a Selected version in the selection text colour.
  for (const qreal scale : {1.0, 2.0}) {
    const QSize pixels = size * scale;
    icon.addPixmap(bundledSymbolIcon(symbol, accentColour(widget)).pixmap(pixels), QIcon::Normal);
    icon.addPixmap(bundledSymbolIcon(symbol, widget->palette().color(QPalette::HighlightedText))
                       .pixmap(pixels),
                   QIcon::Selected);
  }
  return icon;
}

// The accessible name keeps the unescaped text, so a screen reader hears a single "&".
QPushButton* makeButton(const QString& text, QWidget* parent = nullptr) {
  // A button reads "&" as the mark of its shortcut letter; "&&" shows the character itself.
  auto* button =
      new QPushButton(QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")), parent);
  button->setAccessibleName(text);
  button->setAutoDefault(false);
  return button;
}

// A grouped-form section: an optional header above a rounded card of rows.
QWidget* section(const QString& header, QWidget* body) {
  // The card has 14 px side and 12 px vertical padding. An empty header omits the caption, as the
  // About page's two sections do.
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  if (!header.isEmpty()) {
    column->addWidget(makeLabel(header, TextRole::caption, true, false, QFont::DemiBold));
  }
  auto* card = new CardFrame;
  auto* inner = new QVBoxLayout(card);
  inner->setContentsMargins(14, 12, 14, 12);
  inner->addWidget(body);
  column->addWidget(card);
  return box;
}

// A labelled row of the About page: the label on the left, its value on the right.
QHBoxLayout* aboutRow(const QString& label, QLabel* value) {
  // Giving the value the label as its accessible name lets a screen reader announce what the value
  // means.
  auto* row = new QHBoxLayout;
  row->addWidget(makeLabel(label, TextRole::body, false, false));
  row->addStretch(1);
  value->setAccessibleName(label);
  row->addWidget(value);
  return row;
}

// Version, licence and homepage, so a person can tell which build runs and under what terms.
void addReleaseRows(QVBoxLayout* column) {
  column->addLayout(aboutRow(qtx("Version"), makeLabel(QString::fromLatin1(kQuellmarVersion),
                                                       TextRole::body, true, false)));
  column->addLayout(aboutRow(qtx("License"),
                             makeLabel(qtx("GNU GPL 3.0 or later"), TextRole::body, true, false)));
  const QString homepage = QString::fromLatin1(kQuellmarHomepage);
  auto* link = makeLabel(QString(), TextRole::body, false, false);
  link->setTextFormat(Qt::RichText);
  // Rich text keeps the link colour of its first layout: written out, and anew for each palette.
  const auto paintLink = [link, homepage] {
    // The homepage is HTML-escaped. The link colour is written from the label's current palette.
    link->setText(QStringLiteral("<a href=\"%1\" style=\"color: %2\">%1</a>")
                      .arg(homepage.toHtmlEscaped(), link->palette().color(QPalette::Link).name()));
  };
  paintLink();
  followPalette(link, paintLink);
  // Qt opens the link through the desktop's handler. TextBrowserInteraction also lets it be
  // reached and activated by keyboard.
  link->setOpenExternalLinks(true);
  link->setTextInteractionFlags(Qt::TextBrowserInteraction);
  column->addLayout(aboutRow(qtx("Homepage"), link));
}

// A page in the grouped-form style: title, then sections, scrolling when tall.
QScrollArea* formPage(const QString& title, const QList<QWidget*>& sections) {
  auto* scroll = new QScrollArea;
  // The scroll area takes no focus, so Tab goes straight to the page's controls.
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setAccessibleName(title);
  auto* canvas = new QWidget;
  auto* column = new QVBoxLayout(canvas);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(20);
  column->addWidget(makeLabel(title, TextRole::title2, false, false, QFont::DemiBold));
  for (QWidget* s : sections) {
    column->addWidget(s);
  }
  // The trailing stretch keeps sections at the top of a short page. widgetResizable lets the
  // canvas follow the viewport's width.
  column->addStretch(1);
  scroll->setWidget(canvas);
  return scroll;
}

}  // namespace

ContentView::ContentView(MainWindowBindings& bindings, QWidget* parent)
    : QWidget(parent), bindings_(bindings) {
  setMinimumSize(700, 480);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  sidebar_ = new QListWidget(this);
  sidebar_->setAccessibleName(qtx("Sidebar"));
  sidebar_->setFixedWidth(176);
  sidebar_->setIconSize(QSize(18, 18));
  sidebar_->setFrameShape(QFrame::NoFrame);
  // Style sheets hold literal colours, so the sheet is rebuilt for each palette with %1 accent, %2
  // background, %3 text and %4 selected text. Icons are redrawn too because sidebarIcon bakes
  // colours into pixmaps.
  const auto styleSidebar = [this] {
    // Colours as values, set anew from each palette; the icons are drawn in them too.
    restyleSheet(
        sidebar_,
        QStringLiteral("QListWidget { background: %2; padding: 10px 8px; outline: none; }"
                       "QListWidget::item { padding: 6px 8px; border-radius: 6px; color: %3; }"
                       "QListWidget::item:selected { background: %1; color: %4; }")
            .arg(accentColour(this).name(), controlBackground(this).name(),
                 palette().color(QPalette::Text).name(),
                 palette().color(QPalette::HighlightedText).name()));
    for (int i = 0; i < sidebar_->count(); ++i) {
      auto* item = sidebar_->item(i);
      item->setIcon(sidebarIcon(item->data(kSymbolRole).toString(), this));
    }
  };
  // The untitled second section starts with a gap above its first row, not with an empty row
  // that a screen reader would announce.
  sidebar_->setItemDelegate(new SidebarDelegate(sidebar_));
  // The size hint adds the section gap. Example: Settings opens the second section and is 48 px
  // high, while App Lock and About are 34 px.
  const auto addItem = [this](const QString& title, const QString& symbol, Destination d,
                              bool startsSection) {
    auto* item = new QListWidgetItem(sidebarIcon(symbol, this), title, sidebar_);
    item->setData(kDestinationRole, static_cast<int>(d));
    item->setData(kSymbolRole, symbol);
    item->setData(kSectionStartRole, startsSection);
    item->setSizeHint(QSize(0, 34 + (startsSection ? kSectionGap : 0)));
  };
  addItem(qtx("App Lock"), QStringLiteral("lock.fill"), Destination::appLock, false);
  addItem(qtx("Settings"), QStringLiteral("gearshape"), Destination::settings, true);
  addItem(qtx("About"), QStringLiteral("info.circle"), Destination::about, false);
  // This runs after the rows exist, so the icon loop inside reaches all three.
  styleSidebar();
  followPalette(sidebar_, styleSidebar);
  row->addWidget(sidebar_);

  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::VLine);
  line->setFrameShadow(QFrame::Plain);
  // The vertical separator uses the Mid colour. The followPalette call below renews it when the
  // palette changes.
  setTextColour(line, palette().color(QPalette::Mid));
  followPalette(line, [this, line] { setTextColour(line, palette().color(QPalette::Mid)); });
  row->addWidget(line);

  detail_ = new QStackedWidget(this);
  AppLockActions actions;
  // Every binding is optional. An unset configurationError gives no error. revealSettings does
  // nothing without the binding or without a path.
  actions.configurationError =
      bindings_.configurationError ? bindings_.configurationError() : std::nullopt;
  actions.openApp = bindings_.openApp;
  actions.setProtection = bindings_.setProtection;
  actions.revealSettings = [this] {
    if (!bindings_.settingsFilePath) {
      return;
    }
    if (const auto path = bindings_.settingsFilePath()) {
      revealFileInFileManager(*path);
    }
  };
  appLock_ = new AppLockPage(bindings_.appLock, std::move(actions), detail_);
  settings_ = buildSettingsPage();
  about_ = buildAboutPage();
  detail_->addWidget(appLock_);
  detail_->addWidget(settings_);
  detail_->addWidget(about_);
  row->addWidget(detail_, 1);

  // With nothing selected, d is empty. Comparing with destination_ skips a redundant update;
  // setDestination blocks the sidebar's signals, so it does not come back here.
  connect(sidebar_, &QListWidget::itemSelectionChanged, this, [this] {
    const auto items = sidebar_->selectedItems();
    std::optional<Destination> d;
    if (!items.isEmpty()) {
      d = static_cast<Destination>(items.front()->data(kDestinationRole).toInt());
    }
    if (d != destination_) {
      setDestination(d);
    }
  });
  // A settings request that arrives through the bindings while the view is up is honoured
  // immediately.
  connect(&bindings_, &MainWindowBindings::changed, this, &ContentView::honourSettingsRequest);
  setDestination(Destination::appLock);
}

void ContentView::setDestination(std::optional<Destination> destination) {
  destination_ = destination;
  {
    // Blocked so the reselection below does not fire itemSelectionChanged and re-enter
    // setDestination. Only a selectable row whose stored destination matches is selected.
    const QSignalBlocker block(sidebar_);
    sidebar_->clearSelection();
    for (int i = 0; i < sidebar_->count(); ++i) {
      auto* item = sidebar_->item(i);
      if (destination && (item->flags() & Qt::ItemIsSelectable) &&
          item->data(kDestinationRole).toInt() == static_cast<int>(*destination)) {
        item->setSelected(true);
        sidebar_->setCurrentItem(item);
      }
    }
  }
  // An empty destination clears the sidebar selection but still shows the App Lock page.
  switch (destination.value_or(Destination::appLock)) {
    case Destination::appLock:
      detail_->setCurrentWidget(appLock_);
      break;
    case Destination::settings:
      detail_->setCurrentWidget(settings_);
      break;
    case Destination::about:
      detail_->setCurrentWidget(about_);
      break;
  }
}

void ContentView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A request made before the window appeared is honoured when it is shown.
  honourSettingsRequest();
}

void ContentView::honourSettingsRequest() {
  // The request is handled once: after switching to Settings it is cleared, if a clearer is bound,
  // so later changes do not keep forcing the Settings page.
  if (bindings_.settingsRequested && bindings_.settingsRequested()) {
    setDestination(Destination::settings);
    if (bindings_.clearSettingsRequested) {
      bindings_.clearSettingsRequested();
    }
  }
}

// Startup and GNOME Shell appear only when their binding exists and returns a widget. Privacy is
// always last.
QWidget* ContentView::buildSettingsPage() {
  QList<QWidget*> sections;
  if (bindings_.makeLaunchAtLoginSection) {
    if (QWidget* launch = bindings_.makeLaunchAtLoginSection(false)) {
      sections << section(qtx("Startup"), launch);
    }
  }
  if (bindings_.makeDesktopExtensionRow) {
    if (QWidget* extension = bindings_.makeDesktopExtensionRow()) {
      sections << section(qtx("GNOME Shell"), extension);
    }
  }
  auto* privacy = makeButton(qtx("Privacy & Permissions…"));
  connect(privacy, &QPushButton::clicked, this, &ContentView::showPrivacy);
  auto* holder = new QWidget;
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(privacy);
  row->addStretch(1);
  sections << section(qtx("Privacy"), holder);
  return formPage(qtx("Settings"), sections);
}

QWidget* ContentView::buildAboutPage() {
  auto* identity = new QWidget;
  auto* column = new QVBoxLayout(identity);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  auto* row = new QHBoxLayout;
  row->setSpacing(16);
  row->setContentsMargins(0, 8, 0, 8);
  row->addWidget(makeAppIconLabel(56));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  texts->addWidget(
      makeLabel(QStringLiteral("Quellmar"), TextRole::title2, false, false, QFont::DemiBold));
  texts->addWidget(makeLabel(qtx("Only you get in."), TextRole::body, true, false));
  texts->addWidget(makeLabel(qtx("App Lock beta"), TextRole::caption, true, false));
  row->addLayout(texts);
  row->addStretch(1);
  column->addLayout(row);
  column->addWidget(new Divider(0));
  auto* labelled = new QHBoxLayout;
  labelled->addWidget(makeLabel(qtx("App Lock"), TextRole::body, false, false));
  labelled->addStretch(1);
  labelled->addWidget(makeLabel(qtx("Your system password"), TextRole::body, true, false));
  column->addLayout(labelled);
  addReleaseRows(column);

  // The same privacy sheet is reachable from the Settings page and from this page.
  auto* privacy = makeButton(qtx("Privacy & Permissions…"));
  connect(privacy, &QPushButton::clicked, this, &ContentView::showPrivacy);
  auto* holder = new QWidget;
  auto* buttonRow = new QHBoxLayout(holder);
  buttonRow->setContentsMargins(0, 0, 0, 0);
  buttonRow->addWidget(privacy);
  buttonRow->addStretch(1);
  return formPage(qtx("About Quellmar"),
                  {section(QString(), identity), section(QString(), holder)});
}

void ContentView::showPrivacy() {
  // While privacy_ still refers to an open sheet, it is brought forward instead of opening a
  // second one.
  if (privacy_) {
    privacy_->raise();
    return;
  }
  auto* sheet = new QDialog(this);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->setWindowTitle(qtx("Privacy & Permissions"));
  sheet->setAccessibleName(qtx("Privacy & Permissions"));
  sheet->setFixedWidth(500);
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(16);
  column->addWidget(makeLabel(qtx("Privacy & Permissions"), TextRole::title2));
  column->addWidget(
      makeLabel(qtx("Your system handles authentication. Quellmar does not store your password."),
                TextRole::body));
  column->addWidget(
      makeLabel(qtx("App Lock covers and hides selected apps. It does not encrypt their files or "
                    "hide notification previews. Quitting Quellmar stops protection."),
                TextRole::body));
  // The monitoring status appears only if the binding exists and returns a widget.
  if (bindings_.appLock.makeMonitoringStatus) {
    if (QWidget* status = bindings_.appLock.makeMonitoringStatus(false)) {
      column->addWidget(status);
    }
  }
  auto* done = makeButton(qtx("Done"), sheet);
  // Escape closes the sheet exactly like "Done" (the dialog's reject).
  connect(done, &QPushButton::clicked, sheet, &QDialog::reject);
  // Any height beyond what the wrapped paragraphs need goes below them, not between them: the
  // paragraphs keep one gap each.
  column->addStretch(1);
  column->addWidget(done, 0, Qt::AlignRight);
  // Recorded before open(), which returns at once. The sheet is window-modal and deletes itself on
  // close.
  privacy_ = sheet;
  sheet->setWindowModality(Qt::WindowModal);
  sheet->open();
}

}  // namespace quellmar::ui
