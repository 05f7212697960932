// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/AppIconTheme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <memory>
#include <set>
#include <vector>

#include "support/BusTestBed.h"
#include "ui/AppIconThemeAppearance.h"

namespace quellmar::ui {
namespace {

using testing::DBusMock;
using testing::pollUntil;
using testing::PrivateBus;
using testing::settle;

// Checks that the app icon follows the desktop's light or dark preference. FakePortal puts a mock
// Settings service on a private bus. Its Read answers a fixed color-scheme, and its SettingChanged
// signal announces new ones. IconRecorder gives the controller a loader and an applier, and logs
// every theme loaded and every icon applied, by the name read from its pixels. The table test
// calls AppIconThemeController::apply directly, while the bus tests let AppearanceMonitor read the
// portal, so a started controller applies an icon at once and again on each announced or palette
// change.
const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");

// A desktop portal that answers color-scheme and announces changes to it.
class FakePortal {
 public:
  // The mock runs under the portal's bus name, object path and Settings interface. The constructor
  // then adds a Read method whose body returns `scheme`, so the monitor's first read sees the
  // value given here.
  explicit FakePortal(PrivateBus& bus, uint scheme)
      : mock_(bus, kPortal, {"--session", kPortal, kPortalPath, kSettings}) {
    mock_.mock(kPortalPath, QStringLiteral("AddMethod"),
               {kSettings, QStringLiteral("Read"), QStringLiteral("ss"), QStringLiteral("v"),
                // Read() of portals before ReadOne() wraps the value in a second variant.
                QStringLiteral("ret = dbus.UInt32(%1, variant_level=1)").arg(scheme)});
  }
  // Emits SettingChanged for org.freedesktop.appearance color-scheme. The assertion makes a failed
  // emission fail here rather than show up later as a wrong count of applied icons.
  void announce(uint scheme) {
    const auto reply = mock_.emitSignal(
        kPortalPath, kSettings, QStringLiteral("SettingChanged"), "ssv",
        {QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), scheme});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  }

 private:
  DBusMock mock_;
};

// Records what the controller loads and applies; `missing` themes fail to load.
struct IconRecorder {
  // Themes whose load returns nothing, as if their image were absent from the bundle.
  std::set<AppIconTheme> missing;
  // Every theme the controller asked for, in order, failed loads included; the table test reads it
  // to see which loads were cached.
  std::vector<AppIconTheme> loads;
  std::vector<QString> applied;

  // The theme is logged before `missing` is checked, so a failed attempt still counts as a load.
  AppIconThemeController::LoadImage loader() {
    return [this](AppIconTheme theme) -> std::optional<QIcon> {
      loads.push_back(theme);
      if (missing.count(theme)) {
        return std::nullopt;
      }
      return loadBundledAppIcon(theme);
    };
  }
  AppIconThemeController::ApplyImage applier() {
    // Logs the applied icon by the name nameOf gives it, so tests compare drawings rather than
    // QIcon objects.
    return [this](const QIcon& icon) { applied.push_back(nameOf(icon)); };
  }
  static QString nameOf(const QIcon& icon) {
    // Both bundled drawings render differently: tell them apart by a pixel of the corner.
    const QImage image = icon.pixmap(64, 64).toImage();
    // Samples pixel (32, 8) of a 64×64 rendering. Lightness above 150 reads as frost, anything
    // else as blue; BundledIconsExistAndDiffer checks that this tells the two bundled icons apart.
    return image.pixelColor(32, 8).lightness() > 150 ? QStringLiteral("frost")
                                                     : QStringLiteral("blue");
  }
};

TEST(AppIconTheme, BundledIconsExistAndDiffer) {
  // Every theme must load from the bundle before any pixels are compared.
  for (AppIconTheme theme : kAllAppIconThemes) {
    ASSERT_TRUE(loadBundledAppIcon(theme).has_value());
  }
  EXPECT_EQ(IconRecorder::nameOf(*loadBundledAppIcon(AppIconTheme::blue)), QStringLiteral("blue"));
  EXPECT_EQ(IconRecorder::nameOf(*loadBundledAppIcon(AppIconTheme::frost)),
            QStringLiteral("frost"));
  // Dark maps to blue; light and unknown both map to frost.
  EXPECT_EQ(themeForAppearance(Appearance::dark), AppIconTheme::blue);
  EXPECT_EQ(themeForAppearance(Appearance::light), AppIconTheme::frost);
  EXPECT_EQ(themeForAppearance(Appearance::unknown), AppIconTheme::frost);
}

TEST(AppIconTheme, ApplyingFallsBackToBlueAndCachesOnlyWhatLoaded) {
  struct Case {
    const char* name;
    std::set<AppIconTheme> missing;
    std::vector<Appearance> appearances;
    std::vector<QString> expectedApplied;
    std::vector<AppIconTheme> expectedLoads;
    std::optional<AppIconTheme> expectedSelected;
  };
  using A = Appearance;
  using T = AppIconTheme;
  // First case: light loads and applies frost, dark loads and applies blue, the next light applies
  // frost again without a load, and the last light does nothing. Second: frost fails, so blue is
  // loaded and applied; dark then finds blue selected, and light retries frost and keeps blue.
  // Third: light tries frost then blue, dark tries blue twice, and nothing is applied or selected.
  const std::vector<Case> cases = {
      {"light, dark, light, light",
       {},
       {A::light, A::dark, A::light, A::light},
       {"frost", "blue", "frost"},
       {T::frost, T::blue},
       T::frost},
      {"frost missing: blue stands in and stays",
       {T::frost},
       {A::light, A::dark, A::light},
       {"blue"},
       {T::frost, T::blue, T::frost},
       T::blue},
      {"both missing: nothing changes",
       {T::frost, T::blue},
       {A::light, A::dark},
       {},
       {T::frost, T::blue, T::blue, T::blue},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IconRecorder recorder;
    recorder.missing = c.missing;
    // The monitor sits on a connection to no bus; each case passes its appearances to apply()
    // directly rather than through the monitor.
    AppearanceMonitor appearance{QDBusConnection(QString())};
    AppIconThemeController controller(recorder.loader(), recorder.applier(), &appearance);
    for (auto a : c.appearances) {
      controller.apply(a);
    }
    EXPECT_EQ(recorder.applied, c.expectedApplied);
    EXPECT_EQ(recorder.loads, c.expectedLoads);
    EXPECT_EQ(controller.selected(), c.expectedSelected);
  }
}

TEST(AppIconTheme, FollowsThePortalsColorScheme) {
  PrivateBus bus;
  FakePortal portal(bus, 2);  // prefer light
  AppearanceMonitor appearance(bus.connect());
  ASSERT_TRUE(pollUntil([&] { return appearance.portalColorScheme().has_value(); }));
  EXPECT_EQ(appearance.current(), Appearance::light);

  IconRecorder recorder;
  AppIconThemeController controller(recorder.loader(), recorder.applier(), &appearance);
  controller.start();
  controller.start();  // once is enough: one icon, one observation
  // Two start() calls produce a single frost, which makes the later counts exact.
  EXPECT_EQ(recorder.applied, std::vector<QString>{"frost"});

  portal.announce(1);  // prefer dark
  EXPECT_TRUE(pollUntil([&] { return recorder.applied.size() == 2; }));
  // A repeated dark must add nothing, so the next poll waits for the light that follows. settle()
  // then gives a stray extra apply time to arrive before the exact list is compared.
  portal.announce(1);
  portal.announce(2);
  EXPECT_TRUE(pollUntil([&] { return recorder.applied.size() == 3; }));
  settle();
  EXPECT_EQ(recorder.applied, (std::vector<QString>{"frost", "blue", "frost"}));
}

// The portal reports no preference, so the palette decides: a white window with black text reads
// as light, and a near-black window reads as dark.
TEST(AppIconTheme, WithoutAPortalPreferenceThePaletteDecides) {
  PrivateBus bus;
  FakePortal portal(bus, 0);  // no preference
  AppearanceMonitor appearance(bus.connect());
  ASSERT_TRUE(pollUntil([&] { return appearance.portalColorScheme().has_value(); }));
  const QPalette original = QApplication::palette();

  IconRecorder recorder;
  AppIconThemeController controller(recorder.loader(), recorder.applier(), &appearance);
  QPalette light = original;
  light.setColor(QPalette::Window, Qt::white);
  light.setColor(QPalette::WindowText, Qt::black);
  // The application's palette goes back however this test ends; the next test reads it.
  const std::unique_ptr<const QPalette, void (*)(const QPalette*)> restore(
      &original, [](const QPalette* p) { QApplication::setPalette(*p); });
  // Set before start() so that the first icon is chosen from this palette.
  QApplication::setPalette(light);
  controller.start();
  ASSERT_EQ(recorder.applied, std::vector<QString>{"frost"});

  QPalette dark = original;
  dark.setColor(QPalette::Window, QColor(30, 30, 30));
  dark.setColor(QPalette::WindowText, Qt::white);
  // Only the palette changes here, with no portal signal, yet a second icon must be applied.
  QApplication::setPalette(dark);
  ASSERT_TRUE(pollUntil([&] { return recorder.applied.size() == 2; }));
  EXPECT_EQ(recorder.applied.back(), QStringLiteral("blue"));
}

}  // namespace
}  // namespace quellmar::ui
