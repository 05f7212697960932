// SPDX-License-Identifier: GPL-3.0-or-later
// Quellmar's GNOME Shell extension as the guide and Settings show it, against a stand-in for
// GNOME Shell's org.gnome.Shell.Extensions on a private session bus.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "WidgetQueries.h"
#include "gnome/GnomeShellExtensions.h"
#include "linux/runtime/support/BusTestBed.h"
#include "support/CoordinatorHarness.h"
#include "ui/ContentView.h"
#include "ui/FirstRunSetupView.h"
#include "ui/GnomeExtensionRow.h"

namespace quellmar::testing {
namespace {

using gnome::ExtensionState;
using gnome::GnomeShellExtensions;

// The extension's UUID and the bus name, object path and interface that the mock serves in GNOME
// Shell's place.
const QString kUuid = QStringLiteral("quellmar@quellmar.io");
const QString kShell = QStringLiteral("org.gnome.Shell");
const QString kPath = QStringLiteral("/org/gnome/Shell");
const QString kInterface = QStringLiteral("org.gnome.Shell.Extensions");

// GNOME Shell's extension service as far as Quellmar uses it. `known` is whether the Shell has
// loaded the extension (it answers an empty description otherwise, and refuses to enable it);
// EnableExtension of a known one switches it on and signals the change, as the Shell does.
class FakeShellExtensions {
 public:
  // The mock service runs each method body as Python code. A null state leaves no info set, so
  // GetExtensionInfo answers an empty dictionary, as the Shell does for an extension it has not
  // loaded.
  FakeShellExtensions(PrivateBus& bus, std::optional<double> state, QString error = {})
      : mock_(bus, kShell, {"--session", kShell, kPath, kInterface}) {
    add("GetExtensionInfo", "s", "a{sv}", "ret = getattr(self, 'quellmar_info', {})");
    // SetInfo is a method of the mock only; tests use it to set what GetExtensionInfo returns.
    add("SetInfo", "a{sv}", "", "self.quellmar_info = args[0]");
    // Returns false when no info is stored. Otherwise it sets the state to 1.0 and emits
    // ExtensionStateChanged with the updated info.
    add("EnableExtension", "s", "b",
        "info = getattr(self, 'quellmar_info', {})\n"
        "ret = bool(info)\n"
        "if info:\n"
        "    info['state'] = dbus.Double(1.0)\n"
        "    self.EmitSignal('org.gnome.Shell.Extensions', 'ExtensionStateChanged', 'sa{sv}',"
        " [args[0], info])\n");
    // GNOME's switch for all user extensions starts on; switchExtensionsOff turns it off.
    mock_.mock(kPath, QStringLiteral("AddProperty"),
               {kInterface, QStringLiteral("UserExtensionsEnabled"), true});
    if (state) {
      setInfo(*state, error);
    }
  }

  void setInfo(double state, const QString& error = {}) {
    QVariantMap info{{QStringLiteral("uuid"), kUuid}, {QStringLiteral("state"), state}};
    // The error key is added only for a non-empty error. The table test passes "boom" to every
    // running Shell, but only the failed state shows it.
    if (!error.isEmpty()) {
      info.insert(QStringLiteral("error"), error);
    }
    const auto reply = mock_.call(kPath, kInterface, QStringLiteral("SetInfo"), {info});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  }
  // What the Shell signals when the owner switches the extension in its own Extensions app.
  void announce(double state) {
    // The info is stored before the signal, so a later GetExtensionInfo agrees with what was
    // announced.
    setInfo(state);
    const QVariantMap info{{QStringLiteral("uuid"), kUuid}, {QStringLiteral("state"), state}};
    const auto reply = mock_.emitSignal(kPath, kInterface, QStringLiteral("ExtensionStateChanged"),
                                        "sa{sv}", {kUuid, info});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  }
  void switchExtensionsOff() {
    mock_.mock(kPath, QStringLiteral("UpdateProperties"),
               {kInterface, QVariantMap{{QStringLiteral("UserExtensionsEnabled"), false}}});
  }
  bool extensionsSwitchOn() {
    // The value is read through the standard Properties interface and arrives wrapped in a
    // variant.
    const auto reply =
        mock_.call(kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                   {kInterface, QStringLiteral("UserExtensionsEnabled")});
    return reply.arguments().value(0).value<QDBusVariant>().variant().toBool();
  }
  // The methods called on the Shell, by name.
  QStringList calls() {
    // GetCalls answers an array of (time, method, parameters) structures; only the method names
    // are kept, in call order.
    const auto reply = mock_.mock(kPath, QStringLiteral("GetCalls"), {});
    QStringList names;
    const auto argument = reply.arguments().value(0).value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
      quint64 time = 0;
      QString method;
      QVariantList parameters;
      argument.beginStructure();
      argument >> time >> method >> parameters;
      argument.endStructure();
      names << method;
    }
    argument.endArray();
    return names;
  }

 private:
  void add(const char* name, const char* in, const char* out, const char* code) {
    // AddMethod takes the interface, the method name, the input and output signatures, and the
    // body.
    const auto reply = mock_.mock(kPath, QStringLiteral("AddMethod"),
                                  {kInterface, QString::fromLatin1(name), QString::fromLatin1(in),
                                   QString::fromLatin1(out), QString::fromLatin1(code)});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  }

  DBusMock mock_;
};

// The enabled-extensions list, in memory: the test never touches the user's settings.
struct MemorySetting {
  QStringList list;
  // The setter always succeeds, and writes into list so that tests can read it back.
  gnome::EnabledExtensionsSetting setting() {
    return {[this] { return list; },
            [this](const QStringList& next) {
              list = next;
              return true;
            }};
  }
};

struct Row {
  Row(PrivateBus& bus, bool onDisk, MemorySetting& setting)
      : client(new GnomeShellExtensions(
            bus.connect(), kUuid, [onDisk] { return onDisk; }, setting.setting())),
        widget(client, true) {
    widget.resize(520, 120);
    widget.show();
  }
  ExtensionState state() const { return client->status().state; }
  bool offersEnable() const { return shown(widget.enableButton()); }
  GnomeShellExtensions* client;  // owned by the row
  ui::GnomeExtensionRow widget;
};

TEST(GnomeExtensionRow, ShowsEachStateTheShellReports) {
  const struct {
    const char* name;
    bool shellRuns;
    // State values map as the table shows: 1.0 to enabled, 2.0 and 6.0 to disabled, 3.0 to error,
    // 4.0 to outOfDate.
    std::optional<double> shellState;  // none: the Shell has not loaded it
    bool onDisk;
    ExtensionState expected;
    bool offersEnable;
    const char* says;
  } cases[] = {
      {"enabled", true, 1.0, true, ExtensionState::enabled, false, "is on."},
      {"disabled", true, 2.0, true, ExtensionState::disabled, true, "is off."},
      {"loaded but never enabled", true, 6.0, true, ExtensionState::disabled, true, "is off."},
      {"installed after login", true, std::nullopt, true, ExtensionState::needsNewLogin, true,
       "log out and log in again"},
      {"not installed", true, std::nullopt, false, ExtensionState::notInstalled, false,
       "is not installed."},
      {"failed", true, 3.0, true, ExtensionState::error, false, "could not start: boom"},
      {"made for other versions", true, 4.0, true, ExtensionState::outOfDate, false,
       "does not support this version"},
      {"no Shell", false, std::nullopt, true, ExtensionState::noShell, true, "does not answer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own bus, so the mock and client of one case cannot affect the next.
    PrivateBus bus;
    std::unique_ptr<FakeShellExtensions> shell;
    if (c.shellRuns) {
      shell = std::make_unique<FakeShellExtensions>(bus, c.shellState, QStringLiteral("boom"));
    }
    MemorySetting setting;
    Row row(bus, c.onDisk, setting);
    // The client learns the state over the bus asynchronously, so the test polls until it arrives.
    ASSERT_TRUE(pollUntil([&] { return row.state() == c.expected; }));
    processEvents();
    EXPECT_EQ(row.offersEnable(), c.offersEnable);
    EXPECT_TRUE(row.widget.text().contains(QString::fromUtf8(c.says)))
        << row.widget.text().toStdString();
    // The row's text must also be on screen as a visible label.
    EXPECT_TRUE(showsText(&row.widget, row.widget.text()));
  }
}

TEST(GnomeExtensionRow, EnableAsksTheShellAndTheRowFollowsItsSignal) {
  PrivateBus bus;
  FakeShellExtensions shell(bus, 2.0);
  // The global extensions switch is off before enabling; the test expects enabling to turn it back
  // on as well.
  shell.switchExtensionsOff();
  MemorySetting setting;
  Row row(bus, true, setting);
  ASSERT_TRUE(pollUntil([&] { return row.state() == ExtensionState::disabled; }));
  processEvents();
  ASSERT_TRUE(row.offersEnable());

  QTest::mouseClick(row.widget.enableButton(), Qt::LeftButton);
  ASSERT_TRUE(pollUntil([&] { return row.state() == ExtensionState::enabled; }));
  processEvents();
  EXPECT_TRUE(shell.calls().contains(QStringLiteral("EnableExtension")));
  // With GNOME's switch for all extensions off, ours would not run either.
  EXPECT_TRUE(shell.extensionsSwitchOn());
  EXPECT_FALSE(row.offersEnable());
  EXPECT_TRUE(row.widget.text().contains(QStringLiteral("is on.")));

  // Switched off and on again in GNOME's own Extensions app: the row follows the signal.
  shell.announce(2.0);
  ASSERT_TRUE(pollUntil([&] { return row.state() == ExtensionState::disabled; }));
  processEvents();
  EXPECT_TRUE(row.offersEnable());
  shell.announce(1.0);
  ASSERT_TRUE(pollUntil([&] { return row.state() == ExtensionState::enabled; }));
}

TEST(GnomeExtensionRow, AnExtensionInstalledAfterLoginIsEnabledForTheNextLogin) {
  PrivateBus bus;
  FakeShellExtensions shell(bus, std::nullopt);
  MemorySetting setting;
  // An unrelated entry that must survive the client's write.
  setting.list = {QStringLiteral("other@example.org")};
  Row row(bus, true, setting);
  ASSERT_TRUE(pollUntil([&] { return row.state() == ExtensionState::needsNewLogin; }));
  processEvents();
  ASSERT_TRUE(row.offersEnable());

  QTest::mouseClick(row.widget.enableButton(), Qt::LeftButton);
  // The Shell refuses an extension it has not loaded; the setting it reads at login takes it.
  ASSERT_TRUE(pollUntil([&] { return setting.list.contains(kUuid); }));
  EXPECT_TRUE(setting.list.contains(QStringLiteral("other@example.org")));
  EXPECT_TRUE(shell.calls().contains(QStringLiteral("EnableExtension")));
  ASSERT_TRUE(pollUntil([&] { return !row.offersEnable(); }));
  // The state stays needsNewLogin, but the Enable button goes away and the text says the extension
  // is on for the next login.
  EXPECT_EQ(row.state(), ExtensionState::needsNewLogin);
  EXPECT_TRUE(row.widget.text().contains(QStringLiteral("on for your next login")));
  EXPECT_TRUE(row.widget.text().contains(QStringLiteral("log out and log in again")));
}

// Settings and the guide's "Try it" step host the row where the session gives one (GNOME), and
// have no such section elsewhere.
TEST(GnomeExtensionRow, SettingsAndTheGuidesTryStepShowItOnGnomeOnly) {
  for (const bool gnome : {true, false}) {
    SCOPED_TRACE(gnome ? "GNOME" : "elsewhere");
    const QString marker = QStringLiteral("extension row");
    // Each host gets a plain label as its row, found by its marker text; giving no factory stands
    // for a session other than GNOME.
    const auto makeRow = [&]() -> QWidget* { return new QLabel(marker); };

    CoordinatorHarness harness(
        configurationWith(true, {protectedApp("org.example.Mail.desktop", "Mail")}));
    ui::MainWindowBindings bindings;
    bindings.appLock.coordinator = harness.coordinator;
    bindings.appLock.loop = &harness.loop;
    bindings.appLock.uptime = [&harness] { return harness.loop.now(); };
    if (gnome) {
      bindings.makeDesktopExtensionRow = makeRow;
    }
    ui::ContentView content(bindings);
    content.show();
    content.setDestination(ui::Destination::settings);
    processEvents();
    EXPECT_EQ(showsText(&content, marker), gnome);
    EXPECT_EQ(showsText(&content, QStringLiteral("GNOME Shell")), gnome);

    ui::FirstRunActions actions;
    if (gnome) {
      actions.makeDesktopExtensionRow = makeRow;
    }
    ui::FirstRunSetupView guide(bindings.appLock, std::move(actions));
    guide.show();
    // With protection on and Mail saved, Review Setup and two Continues reach the "Try it" step.
    for (const char* step : {"Review Setup", "Continue", "Continue"}) {
      auto* next = findNamed<QPushButton>(&guide, QString::fromUtf8(step));
      ASSERT_NE(next, nullptr) << step;
      next->click();
      processEvents();
    }
    ASSERT_EQ(guide.step(), ui::SetupStep::tryApp);
    EXPECT_EQ(showsText(&guide, marker), gnome);
  }
}

// On Wayland protection depends on the extension; on X11 it only brings the top-bar menu.
TEST(GnomeExtensionRow, SaysWhatTheExtensionIsNeededFor) {
  gnome::ExtensionStatus off;
  off.state = ExtensionState::disabled;
  // describe is static; the two calls differ only in the second argument, which the checks below
  // treat as Wayland when true.
  const QString wayland = ui::GnomeExtensionRow::describe(off, true);
  const QString x11 = ui::GnomeExtensionRow::describe(off, false);
  EXPECT_TRUE(wayland.contains(QStringLiteral("cannot protect apps"))) << wayland.toStdString();
  EXPECT_FALSE(x11.contains(QStringLiteral("cannot protect"))) << x11.toStdString();
  EXPECT_TRUE(x11.contains(QStringLiteral("top bar"))) << x11.toStdString();
}

TEST(GnomeExtensionRow, OnlyAGnomeSessionShowsIt) {
  const struct {
    const char* desktop;
    bool gnome;
  } cases[] = {{"GNOME", true}, {"ubuntu:GNOME", true},        {"KDE", false},
               {"", false},     {"GNOME-Classic:GNOME", true}, {"XFCE", false}};
  for (const auto& c : cases) {
    DesktopSession session;
    session.desktop = c.desktop;
    EXPECT_EQ(gnome::isGnomeShellSession(session), c.gnome) << c.desktop;
  }
}

}  // namespace
}  // namespace quellmar::testing
