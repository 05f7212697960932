// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tray/QuellmarMenu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <string>
#include <vector>

namespace quellmar::ui {
namespace {

// One shown row: its text, and whether it can be chosen. Separators read "—".
struct Row {
  // Tests the tray menu and tray icon built from a QuellmarMenuState. Each menu test drives one
  // QuellmarMenu through update() and reads back only the visible actions, through shownRows or
  // shownAction. The state is given positionally; the case names pair its fields with the status
  // text, Lock on Every Return, protection, whether apps are listed, and whether a change may be
  // made now. The tray tests check the label and symbol, that the drawn symbol takes the palette's
  // text colour, and that the icon is named after installed symbolic icons when a theme provides
  // them.
  std::string text;
  bool enabled;
  friend bool operator==(const Row&, const Row&) = default;
  // Prints a row in gtest failure messages, marking the rows that cannot be chosen.
  friend std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << '"' << row.text << '"' << (row.enabled ? "" : " (disabled)");
  }
};

// Hidden actions are skipped, and separators take the placeholder text so the tables can list
// them. Their enabled flag is still read, and every table expects separators to be enabled.
std::vector<Row> shownRows(QMenu& menu) {
  std::vector<Row> rows;
  for (QAction* action : menu.actions()) {
    if (!action->isVisible()) {
      continue;
    }
    rows.push_back(
        {action->isSeparator() ? "—" : action->text().toStdString(), action->isEnabled()});
  }
  return rows;
}

// Returns the first visible action with exactly this text, or nullptr if none is shown.
QAction* shownAction(QMenu& menu, const QString& text) {
  for (QAction* action : menu.actions()) {
    if (action->isVisible() && action->text() == text) {
      return action;
    }
  }
  return nullptr;
}

TEST(QuellmarMenu, RowsFollowTheCoordinatorState) {
  struct Case {
    const char* name;
    QuellmarMenuState state;
    std::vector<Row> expected;
  };
  const Row sep{"—", true};
  const Row open{"Open Quellmar", true};
  const Row quit{"Quit Quellmar\u2026", true};
  // In every case the status row is disabled, and the extra "Lock on Every Return is on" row
  // appears only in that mode. With protection off, Lock All is disabled and Turn On is enabled
  // only when apps exist and a change is allowed. With protection on, Lock All stays enabled,
  // while Start or End and Turn Off are disabled whenever a change is pending.
  const std::vector<Case> cases = {
      {"off, no apps",
       {"Protection is off", false, false, false, true},
       {{"Protection is off", false},
        sep,
        open,
        {"Lock All Apps Now", false},
        {"Turn On Protection", false},
        sep,
        quit}},
      {"off, with apps",
       {"Protection is off", false, false, true, true},
       {{"Protection is off", false},
        sep,
        open,
        {"Lock All Apps Now", false},
        {"Turn On Protection", true},
        sep,
        quit}},
      {"on",
       {"Protection is on", false, true, true, true},
       {{"Protection is on", false},
        sep,
        open,
        {"Lock All Apps Now", true},
        {"Start Lock on Every Return", true},
        {"Turn Off Protection\u2026", true},
        sep,
        quit}},
      {"on, Lock on Every Return",
       {"All apps locked", true, true, true, true},
       {{"All apps locked", false},
        {"Lock on Every Return is on", false},
        sep,
        open,
        {"Lock All Apps Now", true},
        {"End Lock on Every Return\u2026", true},
        {"Turn Off Protection\u2026", true},
        sep,
        quit}},
      {"on, an unlock pending",
       {"Safari needs authentication", false, true, true, false},
       {{"Safari needs authentication", false},
        sep,
        open,
        {"Lock All Apps Now", true},
        {"Start Lock on Every Return", false},
        {"Turn Off Protection\u2026", false},
        sep,
        quit}},
      {"on, Lock on Every Return, a change pending",
       {"Protection is on", true, true, true, false},
       {{"Protection is on", false},
        {"Lock on Every Return is on", false},
        sep,
        open,
        {"Lock All Apps Now", true},
        {"End Lock on Every Return\u2026", false},
        {"Turn Off Protection\u2026", false},
        sep,
        quit}},
      {"off, a change pending",
       {"Protection is off", false, false, true, false},
       {{"Protection is off", false},
        sep,
        open,
        {"Lock All Apps Now", false},
        {"Turn On Protection", false},
        sep,
        quit}},
  };
  // One menu for all cases: the rows must follow every change, not only the first state.
  QuellmarMenu menu({});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    menu.update(c.state);
    EXPECT_EQ(shownRows(*menu.menu()), c.expected);
  }
}

TEST(QuellmarMenu, StatusTextIsShownVerbatim) {
  QuellmarMenu menu({});
  menu.update({"Tom & Jerry needs authentication", false, true, true, false});
  // "&" is doubled so the menu shows it instead of underlining the next letter.
  EXPECT_EQ(menu.menu()->actions().front()->text(),
            QStringLiteral("Tom && Jerry needs authentication"));
}

TEST(QuellmarMenu, RowsRunTheirActions) {
  std::vector<std::string> calls;
  QuellmarMenuActions actions{
      [&] { calls.emplace_back("open"); },
      [&] { calls.emplace_back("lockAll"); },
      [&] { calls.emplace_back("startStricter"); },
      [&] { calls.emplace_back("endStricter"); },
      [&](bool on) { calls.emplace_back(on ? "protection on" : "protection off"); },
      [&] { calls.emplace_back("quit"); },
  };
  QuellmarMenu menu(actions);
  QMenu& m = *menu.menu();
  // Turn On is shown only while protection is off, so the state is switched before each group of
  // triggers; the expected list follows the trigger order.
  menu.update({"Protection is off", false, false, true, true});
  shownAction(m, QStringLiteral("Turn On Protection"))->trigger();
  menu.update({"Protection is on", false, true, true, true});
  shownAction(m, QStringLiteral("Open Quellmar"))->trigger();
  shownAction(m, QStringLiteral("Lock All Apps Now"))->trigger();
  shownAction(m, QStringLiteral("Start Lock on Every Return"))->trigger();
  shownAction(m, QStringLiteral("Turn Off Protection\u2026"))->trigger();
  menu.update({"Protection is on", true, true, true, true});
  shownAction(m, QStringLiteral("End Lock on Every Return\u2026"))->trigger();
  QAction* quit = shownAction(m, QStringLiteral("Quit Quellmar\u2026"));
  // Quit carries Ctrl+Q as its shortcut.
  EXPECT_EQ(quit->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
  quit->trigger();
  EXPECT_EQ(calls, (std::vector<std::string>{"protection on", "open", "lockAll", "startStricter",
                                             "protection off", "endStricter", "quit"}));
}

TEST(QuellmarMenu, LabelNamesTheModeAndSwapsTheSymbol) {
  // In the stricter mode the title gains the mode's name and the symbol switches to the filled
  // one.
  EXPECT_EQ(menuLabel(false).title, QStringLiteral("Quellmar"));
  EXPECT_EQ(menuLabel(false).symbol, QStringLiteral("lock.shield"));
  EXPECT_EQ(menuLabel(true).title, QStringLiteral("Quellmar \u00B7 Lock on Every Return"));
  EXPECT_EQ(menuLabel(true).symbol, QStringLiteral("lock.shield.fill"));

  // The tray icon takes the same state as the menu and exposes its current symbol and icon.
  QuellmarTrayIcon tray({});
  tray.update({"Protection is on", true, true, true, true});
  EXPECT_EQ(tray.symbol(), QStringLiteral("lock.shield.fill"));
  EXPECT_EQ(tray.icon().toolTip(), QStringLiteral("Quellmar \u00B7 Lock on Every Return"));
  // The icon must render at panel size for both symbols.
  EXPECT_FALSE(tray.icon().icon().pixmap(22, 22).isNull());
  tray.update({"Protection is on", false, true, true, true});
  EXPECT_EQ(tray.symbol(), QStringLiteral("lock.shield"));
  EXPECT_FALSE(tray.icon().icon().pixmap(22, 22).isNull());
}

// The colour of the most opaque pixel of the icon as a panel would draw it.
QRgb inkOf(const QIcon& icon) {
  const QImage image = icon.pixmap(22, 22).toImage().convertToFormat(QImage::Format_ARGB32);
  // ink starts as fully transparent 0 and is replaced only by a strictly more opaque pixel. The
  // first pixel of highest alpha in row order wins, and an empty icon yields 0.
  QRgb ink = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) > qAlpha(ink)) {
        ink = image.pixel(x, y);
      }
    }
  }
  return ink;
}

// For red and for green window text, both symbols must come out fully opaque in exactly that
// colour.
TEST(QuellmarTrayIcon, SymbolIsDrawnInTheThemesTextColour) {
  const QPalette original = QApplication::palette();
  QuellmarTrayIcon tray({});
  for (const QColor colour : {QColor(Qt::red), QColor(Qt::green)}) {
    QPalette palette = original;
    palette.setColor(QPalette::WindowText, colour);
    QApplication::setPalette(palette);
    // Lets the palette change be delivered before update() redraws the icon.
    QApplication::processEvents();
    for (bool stricter : {false, true}) {
      tray.update({"Protection is on", stricter, true, true, true});
      const QRgb ink = inkOf(tray.icon().icon());
      // Alpha is stripped before comparing, because colour.rgb() is opaque.
      EXPECT_EQ(qAlpha(ink), 255);
      EXPECT_EQ(qRgb(qRed(ink), qGreen(ink), qBlue(ink)), colour.rgb())
          << colour.name().toStdString();
    }
  }
  QApplication::setPalette(original);
}

// A panel that loads tray icons by name gets the installed symbolic icon, which it recolours
// itself; without it installed, no name is claimed and the drawn pixels are all there is.
TEST(QuellmarTrayIcon, NamedAfterTheInstalledSymbolicIcon) {
  // The global icon-theme settings are saved here and set back at the end, because later tests
  // read them.
  const QStringList searchPaths = QIcon::themeSearchPaths();
  const QString theme = QIcon::themeName();
  QTemporaryDir icons;
  QIcon::setThemeSearchPaths({icons.path()});
  QIcon::setThemeName(QStringLiteral("hicolor"));
  // The temporary directory is still empty, so no theme icon exists and no name is claimed.
  EXPECT_EQ(menuSymbolIcon(QStringLiteral("lock.shield")).name(), QString());

  const QString apps = icons.filePath(QStringLiteral("hicolor/symbolic/apps"));
  ASSERT_TRUE(QDir().mkpath(apps));
  QFile index(icons.filePath(QStringLiteral("hicolor/index.theme")));
  ASSERT_TRUE(index.open(QIODevice::WriteOnly));
  // A minimal index.theme with one scalable directory of symbolic app icons, so the copied SVGs
  // match any size from 8 to 512.
  index.write(
      "[Icon Theme]\nName=Hicolor\nDirectories=symbolic/apps\n\n"
      "[symbolic/apps]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n");
  index.close();
  for (const char* name :
       {"io.quellmar.Quellmar-symbolic", "io.quellmar.Quellmar-every-return-symbolic"}) {
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUELLMAR_APP_RESOURCES "/%1.svg").arg(name),
                            apps + QStringLiteral("/%1.svg").arg(name)));
  }
  // Set again now that the theme files exist, before the names are looked up.
  QIcon::setThemeSearchPaths({icons.path()});
  // lock.shield maps to the plain symbolic icon, and lock.shield.fill maps to the every-return
  // one.
  EXPECT_EQ(menuSymbolIcon(QStringLiteral("lock.shield")).name(),
            QStringLiteral("io.quellmar.Quellmar-symbolic"));
  EXPECT_EQ(menuSymbolIcon(QStringLiteral("lock.shield.fill")).name(),
            QStringLiteral("io.quellmar.Quellmar-every-return-symbolic"));

  QIcon::setThemeSearchPaths(searchPaths);
  QIcon::setThemeName(theme);
}

}  // namespace
}  // namespace quellmar::ui
