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
  // Captured when the guard is built, so the destructor restores the palette from before any test
  // change.
  QPalette saved = QApplication::palette();
  ~PaletteGuard() { QApplication::setPalette(saved); }
};

// A light desktop palette, whatever the style of the machine running the test, with an accent
// deep enough that the dark look lifts it.
QPalette lightDesktop() {
  // The Fusion style gives the same standard palette on every machine. The unique_ptr owns the
  // created style and deletes it after the palette is copied.
  const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
  QPalette palette = fusion->standardPalette();
  palette.setColor(QPalette::Highlight, QColor(0x1a, 0x5f, 0xb4));
  return palette;
}

// Five passes let events posted while handling earlier ones, such as a repaint after a palette
// change, also run before pixels are read.
void settleWidgets() {
  for (int i = 0; i < 5; ++i) {
    QApplication::processEvents();
  }
}

// As drawn: 8 bits a channel.
QColor pixel(QWidget* widget, QPoint at) {
  // grab() returns an image in device pixels, so the logical point is scaled. At a ratio of 2, the
  // point (4, 4) is read at (8, 8).
  return widget->grab().toImage().pixelColor(at * widget->devicePixelRatioF());
}
QColor drawn(const QColor& colour) {
  // Rebuilding the colour from rgb() gives the opaque 8-bit value, so a palette colour compares
  // equal to the pixel the widget paints.
  return QColor(colour.rgb());
}

// The portal values used are 0 for no preference, 1 for dark and 2 for light. Without a portal,
// the look comes from whether the desktop palette itself is dark.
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
    // Each case has its own private bus, and the fake portal is registered on it before the
    // monitor connects.
    PrivateBus bus;
    std::unique_ptr<FakeColorSchemePortal> portal;
    if (c.portal) {
      portal = std::make_unique<FakeColorSchemePortal>(bus, *c.portal);
    }
    ui::AppearanceMonitor appearance(bus.connect());
    ColorSchemePalette palette(appearance);
    palette.start();
    // With a portal, the test waits until the monitor has read the scheme. Without one, it only
    // lets startup events run.
    if (c.portal) {
      ASSERT_TRUE(pollUntil([&] { return appearance.portalColorScheme().has_value(); }));
    } else {
      settle();
    }
    EXPECT_EQ(isDark(QApplication::palette()), c.darkAtStart);
    // The accent stays the desktop's own hue.
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight).hue(),
              c.desktop.color(QPalette::Highlight).hue());
    // Without a portal there is nothing to announce, so the live-change checks are skipped.
    if (!portal) {
      continue;
    }
    // Live changes both ways, and back to exactly the desktop's palette without a preference.
    portal->announce(1);
    EXPECT_TRUE(pollUntil([] { return isDark(QApplication::palette()); }));
    portal->announce(2);
    EXPECT_TRUE(pollUntil([] { return !isDark(QApplication::palette()); }));
    portal->announce(0);
    // After a return to no preference, the application palette must equal the desktop's exactly,
    // not just match its lightness.
    EXPECT_TRUE(pollUntil([&] { return QApplication::palette() == c.desktop; }));
  }
}

// WCAG AA in both looks: every text 4.5:1 against what it is drawn on, every control boundary and
// state mark 3:1, from the palettes Quellmar builds, for the accents of the common desktops.
TEST(ColorScheme, TextsAndControlsMeetTheContrastMinimumsInBothLooks) {
  // Six accent colours, each checked in the three looks below, so every pair must reach its
  // minimum for every accent.
  const QColor accents[] = {QColor(0x1a, 0x5f, 0xb4), QColor(0x35, 0x84, 0xe4),
                            QColor(0x3d, 0xae, 0xe9), QColor(0x30, 0x8c, 0xc6),
                            QColor(0xe0, 0x1b, 0x24), QColor(0x26, 0xa2, 0x69)};
  for (const QColor& accent : accents) {
    QPalette desktop = lightDesktop();
    desktop.setColor(QPalette::Highlight, accent);
    const struct {
      const char* name;
      QPalette palette;
    } looks[] = {
        {"dark", ColorSchemePalette::darkVariant(desktop)},
        {"light", ColorSchemePalette::lightVariant(desktop)},
        {"light from a dark desktop",
         ColorSchemePalette::lightVariant(ColorSchemePalette::darkVariant(desktop))},
    };
    for (const auto& look : looks) {
      const QPalette& p = look.palette;
      const QColor window = p.color(QPalette::Window);
      const QColor card = p.color(QPalette::Base);
      const QColor accentFill = p.color(QPalette::Highlight);
      const QColor white(Qt::white);
      const struct {
        const char* what;
        QColor front, back;
        double minimum;
      } pairs[] = {
          {"text on the window", p.color(QPalette::WindowText), window, ui::kTextContrast},
          {"text on a card", p.color(QPalette::Text), card, ui::kTextContrast},
          {"button text", p.color(QPalette::ButtonText), p.color(QPalette::Button),
           ui::kTextContrast},
          {"secondary text on the window", ui::secondaryColour(p), window, ui::kTextContrast},
          {"secondary text on a card", ui::secondaryColour(p), card, ui::kTextContrast},
          {"placeholder text", p.color(QPalette::PlaceholderText), card, ui::kTextContrast},
          {"link on the window", p.color(QPalette::Link), window, ui::kTextContrast},
          {"link on a card", p.color(QPalette::Link), card, ui::kTextContrast},
          {"warning on the window", ui::destructiveColour(p), window, ui::kTextContrast},
          {"warning on a card", ui::destructiveColour(p), card, ui::kTextContrast},
          {"selected row text", p.color(QPalette::HighlightedText), accentFill, ui::kTextContrast},
          {"main button text", white, accentFill, ui::kTextContrast},
          {"switch on, on the window", accentFill, window, ui::kControlContrast},
          {"switch on, on a card", accentFill, card, ui::kControlContrast},
          {"switch off or check box, on the window", ui::controlBoundaryColour(p), window,
           ui::kControlContrast},
          {"switch off or check box, on a card", ui::controlBoundaryColour(p), card,
           ui::kControlContrast},
          {"knob on a switch that is off", white, ui::controlBoundaryColour(p),
           ui::kControlContrast},
          {"check mark in a checked box", white, accentFill, ui::kControlContrast},
      };
      for (const auto& pair : pairs) {
        // On failure, the message names the look, the accent and both colours in hex, so the
        // failing pair can be found without a debugger.
        EXPECT_GE(ui::contrastRatio(pair.front, pair.back), pair.minimum)
            << look.name << ", accent " << accent.name().toStdString() << ": " << pair.what << ", "
            << pair.front.name().toStdString() << " on " << pair.back.name().toStdString();
      }
    }
  }
  // The scale itself: black on white is 21:1, a colour on itself 1:1.
  EXPECT_NEAR(ui::contrastRatio(Qt::black, Qt::white), 21.0, 0.01);
  // A mid-range pair, pinned within 0.1 of 2.5, checks the formula away from the 21:1 and 1:1
  // ends.
  EXPECT_NEAR(ui::contrastRatio(QColor(0xc0, 0x1c, 0x28), QColor(0x24, 0x24, 0x24)), 2.5, 0.1);
}

// Main window content and guide, built under one look, then switched live to the other.
TEST(ColorScheme, EveryCustomColourFollowsALiveChange) {
  PaletteGuard guard;
  // Both views are built under a light desktop palette, and the portal below also starts at 2,
  // which means light.
  QApplication::setPalette(lightDesktop());
  // A full icon theme, which has icons for the sidebar's symbol names.
  const QString theme = QIcon::themeName();
  // The theme is restored by the scope guard, so later tests see the original icon theme.
  QIcon::setThemeName(QStringLiteral("Adwaita"));
  const auto restoreTheme = qScopeGuard([&] { QIcon::setThemeName(theme); });
  PrivateBus bus;
  FakeColorSchemePortal portal(bus, 2);
  ui::AppearanceMonitor appearance(bus.connect());
  ColorSchemePalette schemes(appearance);
  schemes.start();
  // Widgets are built only after the monitor has seen the portal's value, so they start under the
  // portal-chosen look.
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
  // The guide is given a separate, fresh coordinator whose configuration holds no apps, replacing
  // the one assigned above.
  CoordinatorHarness fresh(configurationWith(false, {}));
  environment.coordinator = fresh.coordinator;
  ui::FirstRunSetupView guide(environment, ui::FirstRunActions{});
  guide.resize(760, 520);
  guide.show();
  settleWidgets();

  // The first button of the App Lock page's segmented control is taken to be the checked tab,
  // which the assertion below confirms.
  auto* segments = content.appLockPage()->findChild<ui::SegmentedControl*>();
  ASSERT_NE(segments, nullptr);
  auto* selectedTab = segments->findChildren<QPushButton*>().value(0);
  ASSERT_NE(selectedTab, nullptr);
  ASSERT_TRUE(selectedTab->isChecked());
  // The sample point is 8 px left of and 12 px below the top-right corner of the first sidebar
  // row. It is mapped into content coordinates because pixel() grabs the whole content view.
  const QRect selectedRow = content.sidebar()->visualItemRect(content.sidebar()->item(0));
  const QPoint inSelectedRow =
      content.sidebar()->viewport()->mapTo(&content, selectedRow.topRight() + QPoint(-8, 12));

  struct Seen {
    QColor selectedRow, sidebar, selectedTab, guideSidebar;
  };
  // Returns to the App Lock page each time, since aboutIcon leaves the view on About. It then
  // samples the selected row, the sidebar background near the bottom-left corner, the selected tab
  // and the guide's top-left corner.
  const auto look = [&] {
    content.setDestination(ui::Destination::appLock);
    settleWidgets();
    return Seen{pixel(&content, inSelectedRow), pixel(&content, {4, content.height() - 4}),
                pixel(selectedTab, {8, selectedTab->height() / 2}), pixel(&guide, {4, 4})};
  };
  // Expected colours are read from the application palette at call time, so the same check applies
  // after each live switch.
  const auto expectMatches = [](const Seen& seen) {
    const QPalette palette = QApplication::palette();
    EXPECT_EQ(seen.selectedRow, drawn(palette.color(QPalette::Highlight)));
    EXPECT_EQ(seen.sidebar, drawn(palette.color(QPalette::Base)));
    EXPECT_EQ(seen.selectedTab, drawn(palette.color(QPalette::Highlight)));
    EXPECT_EQ(seen.guideSidebar, drawn(palette.color(QPalette::Base)));
  };
  // Every label marked quellmarSecondary must use its parent's secondary colour. If no such label
  // is found, the check returns false, so it cannot pass with nothing checked.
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
  // Finds the About page's icon as the label sized 56×56, and returns a null image if there is
  // none.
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
  // Renders the bundled icon for the given theme at the same 56×56 size, or an empty image when it
  // cannot be loaded.
  const auto appIcon = [](ui::AppIconTheme theme) {
    return ui::loadBundledAppIcon(theme).value_or(QIcon()).pixmap(56, 56).toImage();
  };

  // Quellmar's own symbols in the accent, even where a full icon theme has icons of those names.
  const auto sidebarDrawsOwnSymbols = [&] {
    // Symbol names are in sidebar row order. The final count check makes an extra or missing row
    // fail.
    const QStringList symbols = {"lock.fill", "gearshape", "info.circle"};
    for (int i = 0; i < content.sidebar()->count(); ++i) {
      const QImage shown = content.sidebar()->item(i)->icon().pixmap(18, 18).toImage();
      const QImage own =
          ui::bundledSymbolIcon(symbols.value(i), ui::accentColour()).pixmap(18, 18).toImage();
      // A null pixmap counts as a mismatch, so a row without an icon cannot pass.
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
  // Under the light look, the About page shows the frost form of the application icon.
  EXPECT_EQ(aboutIcon(), appIcon(ui::AppIconTheme::frost));

  portal.announce(1);
  ASSERT_TRUE(pollUntil([] { return isDark(QApplication::palette()); }));
  settleWidgets();
  const Seen dark = look();
  expectMatches(dark);
  // Beyond matching the palette, the sampled colours must really change between looks, so an
  // unchanged pair of palettes cannot pass.
  EXPECT_NE(dark.selectedRow, light.selectedRow);
  EXPECT_NE(dark.sidebar, light.sidebar);
  EXPECT_NE(dark.selectedTab, light.selectedTab);
  EXPECT_TRUE(sidebarDrawsOwnSymbols());
  EXPECT_TRUE(secondaryLabelsMatch(&content));
  EXPECT_TRUE(secondaryLabelsMatch(&guide));
  // The About page keeps the application's own icon, in its dark-look form.
  EXPECT_EQ(aboutIcon(), appIcon(ui::AppIconTheme::blue));

  // A switch back to light must repaint again, and the guide's secondary labels must follow it
  // too.
  portal.announce(2);
  ASSERT_TRUE(pollUntil([] { return !isDark(QApplication::palette()); }));
  settleWidgets();
  expectMatches(look());
  EXPECT_TRUE(secondaryLabelsMatch(&guide));
}

}  // namespace
}  // namespace quellmar::testing
