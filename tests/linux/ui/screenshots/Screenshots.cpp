// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the main pages with sample state into PNG files, for looking at the design, once in the
// desktop's palette and once in the dark one Quellmar uses when the desktop prefers dark:
//   scripts/with-desktop.sh build/tests/linux/ui/ui_screenshots OUTPUT_FOLDER
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QSignalSpy>
#include <QTimer>

#include "gnome/GnomeShellExtensions.h"
#include "support/CoordinatorHarness.h"
#include "ui/AppLockPage.h"
#include "ui/AppPickerDialog.h"
#include "ui/ColorSchemePalette.h"
#include "ui/ContentView.h"
#include "ui/FirstRunSetupView.h"
#include "ui/GnomeExtensionRow.h"
#include "ui/LaunchAtLoginSection.h"

using namespace quellmar;
using namespace quellmar::testing;

namespace {

// Runs the event loop five times so that work one pass posts, such as layout and repaints, gets
// its own turn before a widget is grabbed or the next button is looked up.
void settle() {
  for (int i = 0; i < 5; ++i) {
    QApplication::processEvents();
  }
}

// Settles first so the grab shows the widget after pending layout. The result of save is not
// checked, so an unwritable folder leaves no file and no message.
void save(QWidget* widget, const QString& path) {
  settle();
  widget->grab().save(path);
}

// Clicks only the first visible button with the given accessible name, then settles. Skipping
// hidden buttons lets a name pressed at two steps, such as Continue below, reach the one on
// screen. If nothing matches, nothing is clicked and the caller saves the current state.
void press(QWidget* root, const QString& name) {
  for (auto* button : root->findChildren<QPushButton*>()) {
    if (button->accessibleName() == name && button->isVisible()) {
      button->click();
      settle();
      return;
    }
  }
}

// A GNOME Shell extension row on no bus: it reads as when no Shell answers.
QWidget* extensionRow() {
  return new ui::GnomeExtensionRow(
      new gnome::GnomeShellExtensions(QDBusConnection(QString()),
                                      QStringLiteral("quellmar@quellmar.io"), [] { return true; },
                                      {}),
      true);
}

// Builds the environment every page here shares: the harness's coordinator and clock, icons from
// the catalog with an empty icon when it has none, and minimize coverage false in both fields. The
// lambdas capture h and catalog by reference, so the result must not outlive either.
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

// Declared ahead so main can render the same set of pages twice, once per palette.
void renderAll(const QString& out, InstalledAppCatalog& catalog,
               const std::vector<ProtectedApp>& apps);

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The output folder is the first argument, or the working folder when none is given. mkpath also
  // creates missing parent folders.
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  QDir().mkpath(out);
  InstalledAppCatalog catalog;
  {
    // The spy exists before refresh so a change emitted during refresh is counted. The loop ends
    // when loading stops or when ten seconds pass with no change.
    QSignalSpy loading(&catalog, &InstalledAppCatalog::isLoadingChanged);
    catalog.refresh();
    while (catalog.isLoading() && loading.wait(10000)) {
    }
  }
  // Takes up to three installed apps so the pictures show real names and icons. With fewer than
  // three, all are replaced by three sample apps, so apps always has three entries, which the
  // indexing below needs.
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
  // The first app keeps whatever rule protectedApp gives it and the other two take the two timed
  // rules, so one picture shows three rules.
  apps[1].rule = AppRelockRule::fiveMinutesAfterUnlock;
  apps[2].rule = AppRelockRule::fiveMinutesAfterLeaving;

  renderAll(out, catalog, apps);
  // The dark palette is set on the application and settled before the second pass, which writes
  // the same file names into a dark folder inside the output folder.
  QApplication::setPalette(ui::ColorSchemePalette::darkVariant(QApplication::palette()));
  settle();
  QDir().mkpath(out + "/dark");
  renderAll(out + "/dark", catalog, apps);
  return 0;
}

void renderAll(const QString& out, InstalledAppCatalog& catalog,
               const std::vector<ProtectedApp>& apps) {
  {
    // Each block owns its harness and widgets, and all are destroyed at its closing brace before
    // the next scene is built.
    CoordinatorHarness h(configurationWith(true, apps));
    // Launching and unlocking the second app gives the page an unlocked app to show.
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
    // The text in the first action field is the load error this picture shows over an empty
    // configuration.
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
    // After the picker appears, waits for any catalog loading to end so its list is filled.
    // Ticking row 1 needs at least two rows, so with fewer the picture has nothing ticked.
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
    // Unlike press, clicks every button with this name without checking visibility; save then
    // settles the result.
    for (auto* button : guide.findChildren<QPushButton*>()) {
      if (button->accessibleName() == "Get Started") {
        button->click();
      }
    }
    save(&guide, out + "/guide-apps.png");
  }
  {
    // A fresh user who picked two apps, at the window's default size: the rules, the try and
    // the ready steps.
    CoordinatorHarness h(configurationWith(false, {}));
    ui::AppLockEnvironment env = environment(h, catalog);
    // The picker is replaced by a callback that adds the first two apps straight away, so pressing
    // Choose Apps… opens no dialog.
    env.presentPicker = [&apps](QWidget*, std::vector<std::string>,
                                std::function<void(std::vector<ProtectedApp>)> add) {
      add({apps[0], apps[1]});
    };
    ui::FirstRunActions actions;
    actions.makeDesktopExtensionRow = extensionRow;
    actions.makeCompactLaunchAtLogin = [&h] { return new LaunchAtLoginSection(true, h.loop); };
    ui::FirstRunSetupView guide(env, std::move(actions));
    guide.resize(760, 520);
    guide.show();
    // Each press settles before the next lookup, so the next step's buttons exist when searched
    // for.
    press(&guide, "Get Started");
    press(&guide, "Choose Apps…");
    press(&guide, "Continue");
    save(&guide, out + "/guide-rules.png");
    press(&guide, "Enable App Lock");
    save(&guide, out + "/guide-try.png");
    press(&guide, "Continue");
    save(&guide, out + "/guide-ready.png");
  }
  {
    // The main window's pages at its default size.
    CoordinatorHarness h(configurationWith(true, apps));
    ui::MainWindowBindings bindings;
    bindings.appLock = environment(h, catalog);
    bindings.makeLaunchAtLoginSection = [&h](bool compact) -> QWidget* {
      return new LaunchAtLoginSection(compact, h.loop);
    };
    bindings.makeDesktopExtensionRow = extensionRow;
    ui::ContentView content(bindings);
    content.resize(760, 520);
    content.show();
    save(&content, out + "/main-app-lock.png");
    content.setDestination(ui::Destination::settings);
    save(&content, out + "/main-settings.png");
    content.showPrivacy();
    // privacySheet can return null, and then the privacy picture is skipped. adjustSize fits the
    // dialog to its content before the grab.
    if (QDialog* privacy = content.privacySheet()) {
      privacy->adjustSize();
      save(privacy, out + "/privacy.png");
      privacy->close();
    }
    content.setDestination(ui::Destination::about);
    save(&content, out + "/main-about.png");
  }
}
