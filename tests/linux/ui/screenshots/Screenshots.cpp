// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the main pages with sample state into PNG files, for looking at the design:
//   scripts/with-desktop.sh build/tests/linux/ui/ui_screenshots OUTPUT_FOLDER
#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTimer>

#include "support/CoordinatorHarness.h"
#include "ui/AppLockPage.h"
#include "ui/AppPickerDialog.h"
#include "ui/FirstRunSetupView.h"

using namespace quellmar;
using namespace quellmar::testing;

namespace {

void settle() {
  for (int i = 0; i < 5; ++i) {
    QApplication::processEvents();
  }
}

void save(QWidget* widget, const QString& path) {
  settle();
  widget->grab().save(path);
}

ui::AppLockEnvironment environment(CoordinatorHarness& h, InstalledAppCatalog& catalog) {
  ui::AppLockEnvironment env;
  env.coordinator = h.coordinator;
  env.loop = &h.loop;
  env.uptime = [&h] { return h.loop.now(); };
  env.appIcon = [&catalog](const std::string& id) { return catalog.icon(id).value_or(QIcon()); };
  env.minimizeCoverage = [] { return ui::MinimizeCoverage{false, false}; };
  return env;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  QDir().mkpath(out);
  InstalledAppCatalog catalog;
  {
    QSignalSpy loading(&catalog, &InstalledAppCatalog::isLoadingChanged);
    catalog.refresh();
    while (catalog.isLoading() && loading.wait(10000)) {
    }
  }
  std::vector<ProtectedApp> apps;
  for (const auto& installed : catalog.apps()) {
    if (apps.size() == 3) {
      break;
    }
    apps.push_back(protectedApp(installed.bundleIdentifier, installed.displayName));
  }
  if (apps.size() < 3) {
    apps = {protectedApp("org.example.Mail.desktop", "Mail"),
            protectedApp("org.example.Notes.desktop", "Notes"),
            protectedApp("org.example.Maps.desktop", "Maps")};
  }
  apps[1].rule = AppRelockRule::fiveMinutesAfterUnlock;
  apps[2].rule = AppRelockRule::fiveMinutesAfterLeaving;

  {
    CoordinatorHarness h(configurationWith(true, apps));
    const auto first = h.launch(apps[1].bundleIdentifier, 201);
    h.unlock(first);
    ui::AppLockPage page(environment(h, catalog), ui::AppLockActions{});
    page.resize(760, 640);
    page.show();
    save(&page, out + "/app-lock.png");
    page.setTab(ui::AppLockTab::behavior);
    save(&page, out + "/app-lock-behavior.png");
  }
  {
    CoordinatorHarness h(configurationWith(false, {}));
    ui::AppLockPage page(environment(h, catalog),
                         ui::AppLockActions{std::string("Saved protection settings could not be "
                                                        "loaded. Protection has not started. Your "
                                                        "settings file is unchanged."),
                                            {},
                                            {},
                                            {}});
    page.resize(760, 640);
    page.show();
    save(&page, out + "/app-lock-empty-error.png");
  }
  {
    ui::AppPickerDialog picker(catalog, {}, [](std::vector<ProtectedApp>) {});
    picker.show();
    settle();
    QSignalSpy loading(&catalog, &InstalledAppCatalog::isLoadingChanged);
    while (catalog.isLoading() && loading.wait(10000)) {
    }
    if (picker.list()->count() > 1) {
      picker.list()->item(1)->setCheckState(Qt::Checked);
    }
    save(&picker, out + "/picker.png");
  }
  {
    CoordinatorHarness h(configurationWith(false, {}));
    ui::FirstRunSetupView guide(environment(h, catalog), ui::FirstRunActions{});
    guide.resize(760, 520);
    guide.show();
    save(&guide, out + "/guide-welcome.png");
    for (auto* button : guide.findChildren<QPushButton*>()) {
      if (button->accessibleName() == "Get Started") {
        button->click();
      }
    }
    save(&guide, out + "/guide-apps.png");
  }
  return 0;
}
