// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>

#include <QProcess>
#include <chrono>
#include <memory>

#include "WidgetQueries.h"
#include "linux/shield/EventLoopWait.h"
#include "support/CoordinatorHarness.h"
#include "ui/AppLockPage.h"
#include "ui/ContentView.h"
#include "x11/AppWindowMonitor.h"
#include "x11/ClientWindowWatcher.h"
#include "x11/MainWindowMonitorBinding.h"
#include "x11/RunningApplicationController.h"
#include "x11/XcbConnection.h"

namespace quellmar::testing {
namespace {

const QString kNeedsAccess = QStringLiteral(
    "Minimize relocking needs a window manager that reports minimizing. Review it in Behavior.");
const QString kNotReporting =
    QStringLiteral("Some apps are not reporting minimize events. Review Behavior.");

// The real window monitor on an X display, bound to an App Lock page the way the main window
// binds it, with the coordinator on the virtual clock and Lock on Every Return running.
struct MonitoredPage {
  explicit MonitoredPage(const std::string& display = {})
      : harness(configurationWith(true, {protectedApp("org.example.Mail.desktop", "Mail")})) {
    connection = XcbConnection::open(display);
    if (!connection) {
      return;
    }
    windows = std::make_unique<ClientWindowWatcher>(*connection);
    applications = std::make_unique<RunningApplicationController>(*connection, *windows);
    monitor = std::make_unique<AppWindowMonitor>(*connection, *windows, *applications,
                                                 [](const AppLockTarget&) {});
    env.coordinator = harness.coordinator;
    env.loop = &harness.loop;
    env.uptime = [this] { return harness.loop.now(); };
    bindWindowMonitor(env, *monitor);
    harness->startStricterSession();
    page = std::make_unique<ui::AppLockPage>(env, ui::AppLockActions{});
    page->resize(760, 900);
    page->show();
    processEvents();
  }
  ~MonitoredPage() {
    // Views first: they hold the monitor by reference.
    page.reset();
    monitor.reset();
  }

  bool showing(const QString& text) const { return showsText(page.get(), text); }

  CoordinatorHarness harness;
  std::unique_ptr<XcbConnection> connection;
  std::unique_ptr<ClientWindowWatcher> windows;
  std::unique_ptr<RunningApplicationController> applications;
  std::unique_ptr<AppWindowMonitor> monitor;
  ui::AppLockEnvironment env;
  std::unique_ptr<ui::AppLockPage> page;
};

TEST(WindowMonitorBinding, NoticeAndStatusViewFollowRegistrationFailures) {
  MonitoredPage f;
  ASSERT_TRUE(f.monitor) << "no X server";
  // The test desktop's openbox marks minimized windows: detection works.
  ASSERT_TRUE(spinUntil([&] {
    f.monitor->refreshTrust();
    return f.monitor->isTrusted();
  }));
  f.monitor->watch({});
  processEvents();
  EXPECT_FALSE(f.showing(kNeedsAccess));
  EXPECT_FALSE(f.showing(kNotReporting));

  // An app that cannot be found is not watched; the card says so without any coordinator change.
  const auto notificationsBefore = f.harness.notifications.size();
  f.monitor->watch({AppLockTarget{"org.example.Mail.desktop", 0x3ffffff0}});
  ASSERT_TRUE(f.monitor->registrationFailed());
  EXPECT_TRUE(spinUntil([&] { return f.showing(kNotReporting); }));
  EXPECT_EQ(f.harness.notifications.size(), notificationsBefore);

  f.page->setTab(ui::AppLockTab::behavior);
  processEvents();
  EXPECT_TRUE(f.showing("Window events unavailable for some apps"));
  EXPECT_TRUE(
      f.showing("Lock on Every Return also relocks on minimize, including apps with saved "
                "timed or Never rules."));

  f.monitor->watch({});
  EXPECT_TRUE(spinUntil([&] { return !f.showing(kNotReporting); }));
  EXPECT_TRUE(f.showing("Minimize detection enabled"));
  EXPECT_FALSE(f.showing("Window events unavailable for some apps"));

  // Ending the session takes the notice away and gives the status view its usual sentence.
  f.harness.authenticator->autoAnswer = true;
  f.harness.run(f.harness->endStricterSession());
  processEvents();
  ASSERT_FALSE(f.harness->isStricterSessionActive());
  EXPECT_TRUE(
      f.showing("When you leave also locks an app when you minimize a window. Timed rules "
                "and Never keep their own behavior."));
  EXPECT_FALSE(
      f.showing("Lock on Every Return also relocks on minimize, including apps with "
                "saved timed or Never rules."));
}

TEST(WindowMonitorBinding, PrivacySheetShowsTheStatusViewOutsideTheSession) {
  MonitoredPage f;
  ASSERT_TRUE(f.monitor) << "no X server";
  ui::MainWindowBindings bindings;
  bindings.appLock = f.env;
  ui::ContentView content(bindings);
  content.show();
  content.showPrivacy();
  processEvents();
  ASSERT_NE(content.privacySheet(), nullptr);
  // Lock on Every Return is running, yet the sheet's status view speaks of the saved rules.
  EXPECT_TRUE(f.harness->isStricterSessionActive());
  EXPECT_TRUE(showsText(content.privacySheet(),
                        "When you leave also locks an app when you minimize a window. Timed rules "
                        "and Never keep their own behavior."));
}

// A display of the test's own that starts without a window manager; one can be started later.
class BareDisplay {
 public:
  BareDisplay() {
    xvfb_.start(QStringLiteral("Xvfb"),
                {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                 QStringLiteral("tcp"), QStringLiteral("-noreset")});
    spinUntil([&] { return xvfb_.canReadLine(); });
    name_ = QStringLiteral(":") + QString::fromUtf8(xvfb_.readLine()).trimmed();
  }
  ~BareDisplay() {
    for (QProcess* p : {&wm_, &xvfb_}) {
      p->kill();
      p->waitForFinished(5000);
    }
  }
  std::string name() const { return name_.toStdString(); }
  void startWindowManager() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), name_);
    wm_.setProcessEnvironment(environment);
    wm_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
  }

 private:
  QProcess xvfb_;
  QProcess wm_;
  QString name_;
};

TEST(WindowMonitorBinding, NoticeFollowsAWindowManagerThatStartsLater) {
  BareDisplay display;
  ASSERT_NE(display.name(), ":") << "Xvfb did not start";
  MonitoredPage f(display.name());
  ASSERT_TRUE(f.monitor) << "no X server";
  EXPECT_TRUE(f.showing(kNeedsAccess));
  f.page->setTab(ui::AppLockTab::behavior);
  processEvents();
  EXPECT_TRUE(f.showing("Lock when minimizing"));

  // The window manager announces itself on the root window; nothing else happens in between.
  display.startWindowManager();
  EXPECT_TRUE(spinUntil([&] { return !f.showing(kNeedsAccess); }));
  EXPECT_TRUE(f.monitor->isTrusted());
  EXPECT_TRUE(f.showing("Minimize detection enabled"));
  EXPECT_FALSE(f.showing("Lock when minimizing"));
}

}  // namespace
}  // namespace quellmar::testing
