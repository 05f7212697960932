// SPDX-License-Identifier: GPL-3.0-or-later
// The pages under the desktop's light and dark look, as the portal's color-scheme sets it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QStyleFactory>
#include <memory>

#include "WidgetQueries.h"
#include "linux/runtime/support/FakeColorSchemePortal.h"
#include "support/CoordinatorHarness.h"
#include "ui/AppIconTheme.h"
#include "ui/AppIconThemeAppearance.h"
#include "ui/AppLockPage.h"
#include "ui/ColorSchemePalette.h"
#include "ui/ContentView.h"
#include "ui/FirstRunSetupView.h"
#include "ui/SegmentedControl.h"
#include "ui/Style.h"
#include "ui/SymbolIcon.h"

namespace quellmar::testing {
namespace {

using ui::ColorSchemePalette;

bool isDark(const QPalette& palette) {
  return ColorSchemePalette::isDark(palette);
}

// Puts back the application palette that was there before the test.
struct PaletteGuard {
  QPalette saved = QApplication::palette();
  ~PaletteGuard() { QApplication::setPalette(saved); }
};

// A light desktop palette, whatever the style of the machine running the test, with an accent
// deep enough that the dark look lifts it.
QPalette lightDesktop() {
  const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
  QPalette palette = fusion->standardPalette();
  palette.setColor(QPalette::Highlight, QColor(0x1a, 0x5f, 0xb4));
  return palette;
}

void settleWidgets() {
  for (int i = 0; i < 5; ++i) {
    QApplication::processEvents();
  }
}

// As drawn: 8 bits a channel.
QColor pixel(QWidget* widget, QPoint at) {
  return widget->grab().toImage().pixelColor(at * widget->devicePixelRatioF());
}
QColor drawn(const QColor& colour) {
  return QColor(colour.rgb());
}

TEST(ColorScheme, ThePaletteFollowsThePortalAndFallsBackToTheDesktops) {
  PaletteGuard guard;
  const struct {
    const char* name;
    QPalette desktop;
    std::optional<uint> portal;  // none: no portal on the bus
    bool darkAtStart;
  } cases[] = {
      {"light desktop, portal prefers dark", lightDesktop(), 1u, true},
      {"light desktop, portal has no preference", lightDesktop(), 0u, false},
      {"light desktop, no portal", lightDesktop(), std::nullopt, false},
      {"dark desktop, portal prefers light", ColorSchemePalette::darkVariant(lightDesktop()), 2u,
       false},
      {"dark desktop, no portal", ColorSchemePalette::darkVariant(lightDesktop()), std::nullopt,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QApplication::setPalette(c.desktop);
    PrivateBus bus;
    std::unique_ptr<FakeColorSchemePortal> portal;
    if (c.portal) {
      portal = std::make_unique<FakeColorSchemePortal>(bus, *c.portal);
    }
    ui::AppearanceMonitor appearance(bus.connect());
    ColorSchemePalette palette(appearance);
    palette.start();
    if (c.portal) {
      ASSERT_TRUE(pollUntil([&] { return appearance.portalColorScheme().has_value(); }));
    } else {
      settle();
    }
    EXPECT_EQ(isDark(QApplication::palette()), c.darkAtStart);
    // The accent stays the desktop's own hue.
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight).hue(),
              c.desktop.color(QPalette::Highlight).hue());
    if (!portal) {
      continue;
    }
    // Live changes both ways, and back to exactly the desktop's palette without a preference.
    portal->announce(1);
    EXPECT_TRUE(pollUntil([] { return isDark(QApplication::palette()); }));
    portal->announce(2);
    EXPECT_TRUE(pollUntil([] { return !isDark(QApplication::palette()); }));
    portal->announce(0);
    EXPECT_TRUE(pollUntil([&] { return QApplication::palette() == c.desktop; }));
  }
}

// Main window content and guide, built under one look, then switched live to the other.
TEST(ColorScheme, EveryCustomColourFollowsALiveChange) {
  PaletteGuard guard;
  QApplication::setPalette(lightDesktop());
  // A full icon theme, which has icons for the sidebar's symbol names.
  const QString theme = QIcon::themeName();
  QIcon::setThemeName(QStringLiteral("Adwaita"));
  const auto restoreTheme = qScopeGuard([&] { QIcon::setThemeName(theme); });
  PrivateBus bus;
  FakeColorSchemePortal portal(bus, 2);
  ui::AppearanceMonitor appearance(bus.connect());
  ColorSchemePalette schemes(appearance);
  schemes.start();
  ASSERT_TRUE(pollUntil([&] { return appearance.portalColorScheme() == 2u; }));

  CoordinatorHarness harness(
      configurationWith(true, {protectedApp("org.example.Mail.desktop", "Mail")}));
  ui::MainWindowBindings bindings;
  bindings.appLock.coordinator = harness.coordinator;
  bindings.appLock.loop = &harness.loop;
  bindings.appLock.uptime = [&harness] { return harness.loop.now(); };
  ui::ContentView content(bindings);
  content.resize(760, 520);
  content.show();

  ui::AppLockEnvironment environment;
  environment.coordinator = harness.coordinator;
  environment.loop = &harness.loop;
  environment.uptime = [&harness] { return harness.loop.now(); };
  CoordinatorHarness fresh(configurationWith(false, {}));
  environment.coordinator = fresh.coordinator;
  ui::FirstRunSetupView guide(environment, ui::FirstRunActions{});
  guide.resize(760, 520);
  guide.show();
  settleWidgets();

  auto* segments = content.appLockPage()->findChild<ui::SegmentedControl*>();
  ASSERT_NE(segments, nullptr);
  auto* selectedTab = segments->findChildren<QPushButton*>().value(0);
  ASSERT_NE(selectedTab, nullptr);
  ASSERT_TRUE(selectedTab->isChecked());
  const QRect selectedRow = content.sidebar()->visualItemRect(content.sidebar()->item(0));
  const QPoint inSelectedRow =
      content.sidebar()->viewport()->mapTo(&content, selectedRow.topRight() + QPoint(-8, 12));

  struct Seen {
    QColor selectedRow, sidebar, selectedTab, guideSidebar;
  };
  const auto look = [&] {
    content.setDestination(ui::Destination::appLock);
    settleWidgets();
    return Seen{pixel(&content, inSelectedRow), pixel(&content, {4, content.height() - 4}),
                pixel(selectedTab, {8, selectedTab->height() / 2}), pixel(&guide, {4, 4})};
  };
  const auto expectMatches = [](const Seen& seen) {
    const QPalette palette = QApplication::palette();
    EXPECT_EQ(seen.selectedRow, drawn(palette.color(QPalette::Highlight)));
    EXPECT_EQ(seen.sidebar, drawn(palette.color(QPalette::Base)));
    EXPECT_EQ(seen.selectedTab, drawn(palette.color(QPalette::Highlight)));
    EXPECT_EQ(seen.guideSidebar, drawn(palette.color(QPalette::Base)));
  };
  const auto secondaryLabelsMatch = [](QWidget* root) {
    int seen = 0;
    for (auto* label : root->findChildren<QLabel*>()) {
      if (!label->property("quellmarSecondary").toBool() || !label->parentWidget()) {
        continue;
      }
      ++seen;
      if (label->palette().color(QPalette::WindowText) !=
          ui::secondaryColour(label->parentWidget())) {
        return false;
      }
    }
    return seen > 0;
  };
  const auto aboutIcon = [&] {
    content.setDestination(ui::Destination::about);
    settleWidgets();
    for (auto* label : content.currentPage()->findChildren<QLabel*>()) {
      if (label->size() == QSize(56, 56)) {
        return label->pixmap().toImage();
      }
    }
    return QImage();
  };
  const auto appIcon = [](ui::AppIconTheme theme) {
    return ui::loadBundledAppIcon(theme).value_or(QIcon()).pixmap(56, 56).toImage();
  };

  // Quellmar's own symbols in the accent, even where a full icon theme has icons of those names.
  const auto sidebarDrawsOwnSymbols = [&] {
    const QStringList symbols = {"lock.fill", "gearshape", "info.circle"};
    for (int i = 0; i < content.sidebar()->count(); ++i) {
      const QImage shown = content.sidebar()->item(i)->icon().pixmap(18, 18).toImage();
      const QImage own =
          ui::bundledSymbolIcon(symbols.value(i), ui::accentColour()).pixmap(18, 18).toImage();
      if (shown.isNull() || shown != own) {
        return false;
      }
    }
    return content.sidebar()->count() == symbols.size();
  };

  const Seen light = look();
  expectMatches(light);
  EXPECT_TRUE(sidebarDrawsOwnSymbols());
  EXPECT_TRUE(secondaryLabelsMatch(&content));
  EXPECT_TRUE(secondaryLabelsMatch(&guide));
  EXPECT_EQ(aboutIcon(), appIcon(ui::AppIconTheme::frost));

  portal.announce(1);
  ASSERT_TRUE(pollUntil([] { return isDark(QApplication::palette()); }));
  settleWidgets();
  const Seen dark = look();
  expectMatches(dark);
  EXPECT_NE(dark.selectedRow, light.selectedRow);
  EXPECT_NE(dark.sidebar, light.sidebar);
  EXPECT_NE(dark.selectedTab, light.selectedTab);
  EXPECT_TRUE(sidebarDrawsOwnSymbols());
  EXPECT_TRUE(secondaryLabelsMatch(&content));
  EXPECT_TRUE(secondaryLabelsMatch(&guide));
  // The About page keeps the application's own icon, in its dark-look form.
  EXPECT_EQ(aboutIcon(), appIcon(ui::AppIconTheme::blue));

  portal.announce(2);
  ASSERT_TRUE(pollUntil([] { return !isDark(QApplication::palette()); }));
  settleWidgets();
  expectMatches(look());
  EXPECT_TRUE(secondaryLabelsMatch(&guide));
}

}  // namespace
}  // namespace quellmar::testing
