// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "DesktopEntryFixture.h"
#include "services/InstalledAppCatalog.h"
#include "x11/StartupNotification.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace quellmar {
namespace {

using test::DesktopEntryFixture;

class LaunchTest : public DesktopEntryFixture {};

// Returns only once the file ends in "end\n", because the script appends line by line and a partly
// written file would compare wrong. It polls every 20 ms and gives back an empty array after 10 s.
QByteArray readWhenWritten(const QString& path) {
  // A real child process: poll for its marker with a deadline.
  QDeadlineTimer deadline(10000);
  while (!deadline.hasExpired()) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
      QByteArray text = file.readAll();
      if (text.endsWith("end\n")) {
        return text;
      }
    }
    QThread::msleep(20);
  }
  return {};
}

TEST_F(LaunchTest, StartsTheEntrysProgramWithoutAShell) {
  const QString marker = root() + "/marker.txt";
  const QString pwned = root() + "/pwned";
  // Writes GIO_LAUNCHED_DESKTOP_FILE first, then each argument on its own line, then "end", so the
  // marker shows exactly how Exec was split.
  const QString script = write(root() + "/record.sh",
                               "#!/bin/sh\n"
                               "out=\"$QUELLMAR_MARKER\"\n"
                               "printf '%s\\n' \"$GIO_LAUNCHED_DESKTOP_FILE\" >>\"$out\"\n"
                               "for arg in \"$@\"; do printf '%s\\n' \"$arg\" >>\"$out\"; done\n"
                               "printf 'end\\n' >>\"$out\"\n");
  // Without the owner's execute bit, the Exec line could not run the script directly.
  ASSERT_TRUE(QFile::setPermissions(
      script, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::WriteOwner));
  qputenv("QUELLMAR_MARKER", QFile::encodeName(marker));
  // In a shell, the ";" would end the command and "$(...)" would run touch.
  const QByteArray exec = "Exec=" + QFile::encodeName(script) + " a;b \"\\\\$(touch " +
                          QFile::encodeName(pwned) + ")\" 'single $HOME' %U\n";
  const QString path = write(systemApps() + "/org.example.Recorder.desktop",
                             "[Desktop Entry]\nType=Application\nName=Recorder\n" + exec);

  // %U expands to nothing here because launch passes no URLs, so no extra argument line appears
  // after "single $HOME".
  ASSERT_TRUE(InstalledAppCatalog::launch(QUrl::fromLocalFile(path)));
  // GIO names the entry in the child's environment, which tells running apps apart later.
  EXPECT_EQ(readWhenWritten(marker), QFile::encodeName(path) + "\na;b\n$(touch " +
                                         QFile::encodeName(pwned) + ")\nsingle $HOME\nend\n");
  // The file named by pwned must not exist, which shows no shell expanded the "$(...)".
  EXPECT_FALSE(QFileInfo::exists(pwned));
}

// Listens on the root window for the startup-notification messages a launcher broadcasts, the
// way a window manager does.
class StartupListener {
 public:
  // Connects to the display from the environment. Startup-notification messages are broadcast to
  // the root window with the property-change mask, so selecting that mask is what delivers them
  // here.
  StartupListener() : connection_(xcb_connect(nullptr, nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &events);
    begin_ = atom("_NET_STARTUP_INFO_BEGIN");
    more_ = atom("_NET_STARTUP_INFO");
    xcb_flush(connection_);
  }
  ~StartupListener() { xcb_disconnect(connection_); }
  bool isConnected() const { return !xcb_connection_has_error(connection_); }

  // The server's time now, read from a property change on the root window.
  unsigned long now() {
    // Appending zero bytes still changes the property, and the resulting PropertyNotify carries
    // the server's timestamp.
    const xcb_atom_t now = atom("_QUELLMAR_TEST_NOW");
    xcb_change_property(connection_, XCB_PROP_MODE_APPEND, root_, now, XCB_ATOM_STRING, 8, 0,
                        nullptr);
    xcb_flush(connection_);
    // Client messages that arrive while waiting are kept in pending_, so messages() still sees
    // them later.
    while (auto* event = xcb_wait_for_event(connection_)) {
      std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
      const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
      // The mask 0x7f clears the bit the server sets on events sent by another client, so
      // broadcast events also match.
      if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && notify->atom == now) {
        return notify->time;
      }
      if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
        pending_.emplace_back(reinterpret_cast<xcb_client_message_event_t*>(owned.release()));
      }
    }
    // Returns 0 only if the connection fails before the notify arrives.
    return 0;
  }

  // The complete messages received so far.
  std::vector<std::string> messages() {
    while (auto* event = xcb_poll_for_event(connection_)) {
      if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
        pending_.emplace_back(reinterpret_cast<xcb_client_message_event_t*>(event));
      } else {
        std::free(event);
      }
    }
    for (auto& owned : pending_) {
      const auto* message = owned.get();
      // A BEGIN message starts a new text, and a continuation message extends it. Any other client
      // message is skipped.
      if (message->type == begin_) {
        partial_.clear();
      } else if (message->type != more_) {
        continue;
      }
      const char* bytes = reinterpret_cast<const char*>(message->data.data8);
      // Each message holds at most 20 bytes. A chunk that holds a nul, and so is shorter than 20,
      // ends the text. For example, 45 characters plus a nul arrive as 20, 20 and 6 bytes, and the
      // last chunk of 5 completes it.
      const std::size_t length = strnlen(bytes, 20);
      partial_.append(bytes, length);
      if (length < 20) {
        complete_.push_back(partial_);
        partial_.clear();
      }
    }
    pending_.clear();
    // complete_ keeps growing across calls, so every call returns all texts received so far.
    return complete_;
  }

 private:
  xcb_atom_t atom(const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection_,
                              xcb_intern_atom(connection_, 0, std::uint16_t(strlen(name)), name),
                              nullptr),
        &std::free);
    // A failed round trip gives XCB_ATOM_NONE, which matches no message type.
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  xcb_connection_t* connection_;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  xcb_atom_t begin_ = XCB_ATOM_NONE;
  xcb_atom_t more_ = XCB_ATOM_NONE;
  struct Free {
    void operator()(void* p) const { std::free(p); }
  };
  // pending_ owns the events through Free, since xcb allocates them with malloc.
  std::vector<std::unique_ptr<xcb_client_message_event_t, Free>> pending_;
  std::string partial_;
  std::vector<std::string> complete_;
};

// A started app learns that the owner asked for it just now: its DESKTOP_STARTUP_ID carries the
// X server's current time, and the window manager was told of the launch under that ID. This
// holds for an entry that does not declare StartupNotify too.
TEST_F(LaunchTest, TellsTheWindowManagerTheAppWasAskedForNow) {
  // Created before the launch, so the broadcast is not missed.
  StartupListener listener;
  ASSERT_TRUE(listener.isConnected());
  const QString marker = root() + "/startup.txt";
  const QString script =
      write(root() + "/startup.sh",
            "#!/bin/sh\n"
            "printf '%s\\nend\\n' \"$DESKTOP_STARTUP_ID\" >\"$QUELLMAR_MARKER\"\n");
  ASSERT_TRUE(QFile::setPermissions(
      script, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::WriteOwner));
  qputenv("QUELLMAR_MARKER", QFile::encodeName(marker));
  const QString path = write(systemApps() + "/org.example.Startup.desktop",
                             "[Desktop Entry]\nType=Application\nName=Startup \"Quoted\"\n"
                             "StartupWMClass=startup-class\nExec=" +
                                 QFile::encodeName(script) + "\n");
  const unsigned long before = listener.now();

  ASSERT_TRUE(InstalledAppCatalog::launch(QUrl::fromLocalFile(path)));
  const QByteArray written = readWhenWritten(marker);
  ASSERT_TRUE(written.endsWith("\nend\n")) << written.toStdString();
  // The script's first line is DESKTOP_STARTUP_ID.
  const std::string id = written.left(written.indexOf('\n')).toStdString();
  ASSERT_FALSE(id.empty()) << "the program got no startup ID";
  // The timestamp parsed from the identifier must lie between the server time read before the
  // launch and the server time read after it.
  const auto time = StartupNotification::timestampOf(id);
  ASSERT_TRUE(time);
  EXPECT_GE(*time, before);
  EXPECT_LE(*time, listener.now());

  // The quotes in the name are escaped with backslashes. BIN is the Exec program's path, and
  // WMCLASS comes from StartupWMClass.
  const std::string expected =
      "new: ID=\"" + id + "\" NAME=\"Startup \\\"Quoted\\\"\" SCREEN=\"0\" BIN=\"" +
      QFile::encodeName(script).toStdString() + "\" WMCLASS=\"startup-class\"";
  QDeadlineTimer deadline(5000);
  // Waits for the first complete text, then compares the whole list, so any second message fails
  // the test.
  while (listener.messages().empty() && !deadline.hasExpired()) {
    QThread::msleep(20);
  }
  EXPECT_EQ(listener.messages(), std::vector<std::string>{expected});
}

// Each call returns false: a Link entry, a file that is not there, a non-file URL, and an Exec
// program that does not exist.
TEST_F(LaunchTest, RefusesWhatItCannotStart) {
  const QString link = write(systemApps() + "/link.desktop", "[Desktop Entry]\nType=Link\nURL=x\n");
  const QString missing = write(
      systemApps() + "/missing.desktop",
      "[Desktop Entry]\nType=Application\nName=Missing\nExec=/nonexistent/quellmar-program\n");
  EXPECT_FALSE(InstalledAppCatalog::launch(QUrl::fromLocalFile(link)));
  EXPECT_FALSE(InstalledAppCatalog::launch(QUrl::fromLocalFile(root() + "/absent.desktop")));
  EXPECT_FALSE(InstalledAppCatalog::launch(QUrl("https://example.org/app.desktop")));
  EXPECT_FALSE(InstalledAppCatalog::launch(QUrl::fromLocalFile(missing)));
}

}  // namespace
}  // namespace quellmar
