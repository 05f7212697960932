// SPDX-License-Identifier: GPL-3.0-or-later
#include "notifications/LockedNotificationGuard.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <unistd.h>

#include <QObject>
#include <QPointer>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "text/QtTranslation.h"

namespace quellmar {
namespace {

constexpr const char* kNotifications = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
// Notify calls whose answer or sender has not been seen yet; more than this and the oldest go
// (a call answered with an error never gets an id).
constexpr std::size_t kMaxPending = 256;
constexpr std::size_t kMaxKnownSenders = 1024;
// Notifications of apps that were not locked when they were sent, kept so that one still on
// screen when its app locks can be taken down; the oldest are forgotten first.
constexpr std::size_t kMaxShown = 128;

// What the monitor saw, copied out of the bus's worker thread.
struct Seen {
  bool isNotify = false;  // else a method return carrying one uint32
  bool isClosed = false;  // the server's NotificationClosed: `id` is gone
  std::string sender;
  std::string destination;
  std::uint32_t serial = 0;
  std::uint32_t replySerial = 0;
  std::uint32_t id = 0;
};

struct ConnectionDeleter {
  void operator()(GDBusConnection* connection) const {
    g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
    g_object_unref(connection);
  }
};
using ConnectionHandle = std::unique_ptr<GDBusConnection, ConnectionDeleter>;

// The app's name and icon as its desktop entry gives them.
std::pair<QString, QString> nameAndIcon(const std::string& desktopId) {
  QString name = QString::fromStdString(desktopId);
  if (name.endsWith(QStringLiteral(".desktop"))) {
    name.chop(8);
  }
  QString icon;
  if (GDesktopAppInfo* info = g_desktop_app_info_new(desktopId.c_str())) {
    if (const char* display = g_app_info_get_display_name(G_APP_INFO(info))) {
      name = QString::fromUtf8(display);
    }
    GIcon* gicon = g_app_info_get_icon(G_APP_INFO(info));
    if (gicon && G_IS_THEMED_ICON(gicon)) {
      const gchar* const* names = g_themed_icon_get_names(G_THEMED_ICON(gicon));
      if (names && names[0]) {
        icon = QString::fromUtf8(names[0]);
      }
    } else if (gicon && G_IS_FILE_ICON(gicon)) {
      if (char* path = g_file_get_path(g_file_icon_get_file(G_FILE_ICON(gicon)))) {
        icon = QString::fromUtf8(path);
        g_free(path);
      }
    }
    g_object_unref(info);
  }
  return {name, icon};
}

}  // namespace

// Everything the guard holds; callbacks of the bus reach it through a weak reference, so a reply
// that arrives after the guard went does nothing.
struct LockedNotificationGuard::State : std::enable_shared_from_this<State> {
  // The monitor's filter runs on GDBus's worker thread and may still run once after it was
  // removed: it hands what it saw to the main thread through this, which the guard empties.
  struct Relay {
    std::mutex mutex;
    QPointer<QObject> receiver;
    std::function<void(Seen)> deliver;
    std::string ownUniqueName;
  };

  LockedAppOfProcess lockedAppOf;
  std::string address;
  std::int32_t ownPid = 0;
  Signal<>* watchingChanged = nullptr;
  bool watching = false;

  GCancellable* cancellable = g_cancellable_new();
  ConnectionHandle sender;
  ConnectionHandle monitor;
  guint filterId = 0;
  std::unique_ptr<QObject> receiver = std::make_unique<QObject>();
  std::shared_ptr<Relay> relay = std::make_shared<Relay>();

  struct Pending {
    std::optional<std::uint32_t> id;
    std::optional<std::string> lockedApp;
    std::int32_t pid = 0;
    bool senderKnown = false;
  };
  struct Shown {
    std::int32_t pid = 0;
    std::uint32_t id = 0;
  };
  std::deque<Shown> shown;
  using Key = std::pair<std::string, std::uint32_t>;  // caller's unique name, call serial
  std::map<Key, Pending> pending;
  std::deque<Key> pendingOrder;
  // The process behind each caller; unique names are never reused on a bus.
  std::unordered_map<std::string, std::optional<std::int32_t>> senderPids;
  std::unordered_map<std::string, std::vector<std::uint32_t>> awaitingPid;
  // The neutral notification standing for each app, so repeated ones replace it rather than pile
  // up; one more is posted, replacing it, when the app notified again while it was on its way.
  struct Neutral {
    std::uint32_t id = 0;
    bool posting = false;
    bool again = false;
  };
  std::unordered_map<std::string, Neutral> neutrals;

  ~State() {
    g_cancellable_cancel(cancellable);
    {
      std::lock_guard lock(relay->mutex);
      relay->receiver = nullptr;
      relay->deliver = nullptr;
    }
    if (monitor && filterId) {
      g_dbus_connection_remove_filter(monitor.get(), filterId);
    }
    monitor.reset();
    sender.reset();
    g_object_unref(cancellable);
  }

  static gpointer weakData(const std::shared_ptr<State>& self) {
    return new std::weak_ptr<State>(self);
  }
  static std::shared_ptr<State> take(gpointer data) {
    auto* weak = static_cast<std::weak_ptr<State>*>(data);
    auto self = weak->lock();
    delete weak;
    return self;
  }

  void start() {
    std::string where = address;
    if (where.empty()) {
      GError* error = nullptr;
      gchar* found = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
      if (!found) {
        refused(error ? error->message : "no session bus");
        g_clear_error(&error);
        return;
      }
      where = found;
      g_free(found);
    }
    address = where;
    openConnection<false>();
  }

  // The sender and the monitor are two connections of their own to the same bus; the monitor is
  // opened once the sender is there.
  template <bool kForMonitor>
  void openConnection() {
    const auto flags =
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    g_dbus_connection_new_for_address(address.c_str(), flags, nullptr, cancellable,
                                      &State::connectionOpened<kForMonitor>,
                                      weakData(shared_from_this()));
  }

  template <bool kForMonitor>
  static void connectionOpened(GObject*, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, &error);
    auto self = take(data);
    if (self && !connection) {
      self->refused(error ? error->message : "no connection");
    }
    g_clear_error(&error);
    if (!self || !connection) {
      if (connection) {
        g_object_unref(connection);
      }
      return;
    }
    if constexpr (kForMonitor) {
      self->monitor.reset(connection);
      // A bus that goes away (the session ends, the daemon is restarted) takes the monitor with
      // it: from then on nothing is covered, and saying otherwise would be a lie.
      g_signal_connect_data(
          connection, "closed", G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer data) {
            if (auto self = static_cast<std::weak_ptr<State>*>(data)->lock()) {
              self->refused("the session bus closed the monitoring connection");
            }
          }),
          weakData(self),
          [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<State>*>(data); },
          static_cast<GConnectFlags>(0));
      self->becomeMonitor();
    } else {
      self->sender.reset(connection);
      self->openConnection<true>();
    }
  }

  void becomeMonitor() {
    {
      std::lock_guard lock(relay->mutex);
      relay->receiver = receiver.get();
      relay->ownUniqueName = g_dbus_connection_get_unique_name(monitor.get());
      std::weak_ptr<State> weak = shared_from_this();
      relay->deliver = [weak](Seen seen) {
        if (auto self = weak.lock()) {
          self->onSeen(std::move(seen));
        }
      };
    }
    filterId = g_dbus_connection_add_filter(
        monitor.get(), &State::filter, new std::shared_ptr<Relay>(relay),
        [](gpointer data) { delete static_cast<std::shared_ptr<Relay>*>(data); });
    // Only the calls and the server's answers: a method return cannot be matched by interface,
    // but the sender rule narrows it to whoever owns the notification server's name.
    GVariantBuilder rules;
    g_variant_builder_init(&rules, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&rules, "s",
                          "type='method_call',interface='org.freedesktop.Notifications',"
                          "member='Notify'");
    g_variant_builder_add(&rules, "s",
                          "type='method_return',sender='org.freedesktop.Notifications'");
    g_variant_builder_add(&rules, "s",
                          "type='signal',interface='org.freedesktop.Notifications',"
                          "member='NotificationClosed'");
    g_dbus_connection_call(
        monitor.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus.Monitoring", "BecomeMonitor", g_variant_new("(asu)", &rules, 0u),
        nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          GError* error = nullptr;
          GVariant* reply =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          if (reply) {
            g_variant_unref(reply);
          }
          auto self = take(data);
          if (self && error) {
            self->refused(error->message);
          }
          const bool accepted = error == nullptr;
          g_clear_error(&error);
          if (!self || !accepted) {
            return;
          }
          self->watching = true;
          if (self->watchingChanged) {
            self->watchingChanged->emit();
          }
        },
        weakData(shared_from_this()));
  }

  void refused(const char* why) {
    g_message("notifications of locked apps are not covered: %s", why);
    watching = false;
    if (watchingChanged) {
      watchingChanged->emit();
    }
  }

  // On the worker thread: copies what matters and drops every monitored message, so GDBus never
  // tries to answer a call that was meant for someone else (a monitor must not send).
  static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                              gpointer data) {
    if (!incoming) {
      return message;
    }
    auto& relay = **static_cast<std::shared_ptr<Relay>*>(data);
    std::lock_guard lock(relay.mutex);
    const char* destination = g_dbus_message_get_destination(message);
    // Replies to the monitor's own calls (BecomeMonitor) and the bus's word to it go on.
    if (destination && relay.ownUniqueName == destination) {
      return message;
    }
    Seen seen;
    bool relevant = false;
    const char* sender = g_dbus_message_get_sender(message);
    GVariant* body = g_dbus_message_get_body(message);
    const auto type = g_dbus_message_get_message_type(message);
    if (sender && destination && type == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
        g_strcmp0(g_dbus_message_get_member(message), "Notify") == 0 &&
        g_strcmp0(g_dbus_message_get_interface(message), kNotifications) == 0) {
      seen.isNotify = true;
      relevant = true;
    } else if (sender && destination && type == G_DBUS_MESSAGE_TYPE_METHOD_RETURN && body &&
               g_variant_is_of_type(body, G_VARIANT_TYPE("(u)"))) {
      g_variant_get(body, "(u)", &seen.id);
      seen.replySerial = g_dbus_message_get_reply_serial(message);
      relevant = true;
    } else if (sender && type == G_DBUS_MESSAGE_TYPE_SIGNAL && body &&
               g_strcmp0(g_dbus_message_get_member(message), "NotificationClosed") == 0 &&
               g_variant_is_of_type(body, G_VARIANT_TYPE("(uu)"))) {
      guint32 reason = 0;
      g_variant_get(body, "(uu)", &seen.id, &reason);
      seen.isClosed = true;
      relevant = true;
    }
    if (relevant && relay.receiver && relay.deliver) {
      seen.sender = sender;
      seen.destination = destination ? destination : "";
      seen.serial = g_dbus_message_get_serial(message);
      QMetaObject::invokeMethod(
          relay.receiver.data(),
          [deliver = relay.deliver, seen = std::move(seen)]() mutable { deliver(std::move(seen)); },
          Qt::QueuedConnection);
    }
    g_object_unref(message);
    return nullptr;
  }

  // ---- On the main thread ----

  void onSeen(Seen seen) {
    if (seen.isNotify) {
      onNotify(seen.sender, seen.serial);
    } else if (seen.isClosed) {
      std::erase_if(shown, [&](const Shown& entry) { return entry.id == seen.id; });
    } else {
      onAnswer(seen.destination, seen.replySerial, seen.id);
    }
  }

  void onNotify(const std::string& caller, std::uint32_t serial) {
    if (sender && caller == g_dbus_connection_get_unique_name(sender.get())) {
      return;  // the neutral notifications themselves
    }
    Key key{caller, serial};
    if (!pending.contains(key)) {
      pendingOrder.push_back(key);
      if (pendingOrder.size() > kMaxPending) {
        pending.erase(pendingOrder.front());
        pendingOrder.pop_front();
      }
    }
    pending[key] = Pending{};
    if (auto known = senderPids.find(caller); known != senderPids.end()) {
      judge(key, known->second);
      return;
    }
    auto& waiting = awaitingPid[caller];
    waiting.push_back(serial);
    if (waiting.size() > 1) {
      return;  // its process is already being asked for
    }
    struct Ask {
      std::weak_ptr<State> weak;
      std::string caller;
    };
    g_dbus_connection_call(
        sender.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixProcessID", g_variant_new("(s)", caller.c_str()), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Ask> ask(static_cast<Ask*>(data));
          GError* error = nullptr;
          GVariant* reply =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          g_clear_error(&error);
          std::optional<std::int32_t> pid;
          if (reply) {
            guint32 value = 0;
            g_variant_get(reply, "(u)", &value);
            g_variant_unref(reply);
            pid = static_cast<std::int32_t>(value);
          }
          if (auto self = ask->weak.lock()) {
            self->senderIdentified(ask->caller, pid);
          }
        },
        new Ask{shared_from_this(), caller});
  }

  void senderIdentified(const std::string& caller, std::optional<std::int32_t> pid) {
    if (senderPids.size() > kMaxKnownSenders) {
      senderPids.clear();
    }
    senderPids[caller] = pid;
    auto waiting = std::move(awaitingPid[caller]);
    awaitingPid.erase(caller);
    for (std::uint32_t serial : waiting) {
      judge(Key{caller, serial}, pid);
    }
  }

  void judge(const Key& key, std::optional<std::int32_t> pid) {
    auto found = pending.find(key);
    if (found == pending.end()) {
      return;
    }
    // A caller whose process cannot be named is one Quellmar cannot tell is locked.
    if (!pid || *pid <= 0 || *pid == ownPid) {
      pending.erase(found);
      return;
    }
    found->second.lockedApp = lockedAppOf(*pid);
    found->second.pid = *pid;
    found->second.senderKnown = true;
    actIfReady(found);
  }

  void onAnswer(const std::string& caller, std::uint32_t replySerial, std::uint32_t id) {
    auto found = pending.find(Key{caller, replySerial});
    if (found == pending.end()) {
      return;
    }
    found->second.id = id;
    actIfReady(found);
  }

  void actIfReady(std::map<Key, Pending>::iterator found) {
    if (!found->second.id || !found->second.senderKnown) {
      return;
    }
    const std::uint32_t id = *found->second.id;
    const std::optional<std::string> app = found->second.lockedApp;
    const std::int32_t pid = found->second.pid;
    pending.erase(found);
    if (app) {
      replace(id, *app);
      return;
    }
    std::erase_if(shown, [&](const Shown& entry) { return entry.id == id; });
    shown.push_back(Shown{pid, id});
    if (shown.size() > kMaxShown) {
      shown.pop_front();
    }
  }

  // Apps were locked: what they showed while they were not comes down now.
  void lockedAppsChanged() {
    std::deque<Shown> kept;
    std::vector<std::pair<std::uint32_t, std::string>> toReplace;
    for (const Shown& entry : shown) {
      if (auto app = lockedAppOf(entry.pid)) {
        toReplace.emplace_back(entry.id, std::move(*app));
      } else {
        kept.push_back(entry);
      }
    }
    shown = std::move(kept);
    for (const auto& [id, app] : toReplace) {
      replace(id, app);
    }
  }

  void replace(std::uint32_t id, const std::string& app) {
    g_dbus_connection_call(sender.get(), kNotifications, kNotificationsPath, kNotifications,
                           "CloseNotification", g_variant_new("(u)", id), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, cancellable, nullptr, nullptr);
    Neutral& neutral = neutrals[app];
    if (neutral.posting) {
      neutral.again = true;  // posted once its id is known, replacing it
      return;
    }
    postNeutral(app);
  }

  void postNeutral(const std::string& app) {
    Neutral& neutral = neutrals[app];
    neutral.posting = true;
    neutral.again = false;
    const auto [name, icon] = nameAndIcon(app);
    const QByteArray summary = neutralSummary(name).toUtf8();
    const QByteArray iconName = icon.toUtf8();
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    struct Posted {
      std::weak_ptr<State> weak;
      std::string app;
    };
    g_dbus_connection_call(
        sender.get(), kNotifications, kNotificationsPath, kNotifications, "Notify",
        g_variant_new("(susssasa{sv}i)", "Quellmar", neutral.id, iconName.constData(),
                      summary.constData(), "", &actions, &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Posted> posted(static_cast<Posted*>(data));
          GError* error = nullptr;
          GVariant* reply =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          g_clear_error(&error);
          guint32 id = 0;
          if (reply) {
            g_variant_get(reply, "(u)", &id);
            g_variant_unref(reply);
          }
          auto self = posted->weak.lock();
          if (!self) {
            return;
          }
          Neutral& neutral = self->neutrals[posted->app];
          neutral.id = id;
          neutral.posting = false;
          if (neutral.again) {
            self->postNeutral(posted->app);
          }
        },
        new Posted{shared_from_this(), app});
  }
};

LockedNotificationGuard::LockedNotificationGuard(LockedAppOfProcess lockedAppOf,
                                                 std::string busAddress,
                                                 std::int32_t ownProcessIdentifier)
    : state_(std::make_shared<State>()) {
  state_->lockedAppOf = std::move(lockedAppOf);
  state_->address = std::move(busAddress);
  state_->ownPid =
      ownProcessIdentifier ? ownProcessIdentifier : static_cast<std::int32_t>(::getpid());
  state_->watchingChanged = &watchingChanged;
  state_->start();
}

LockedNotificationGuard::~LockedNotificationGuard() {
  state_->watchingChanged = nullptr;
}

void LockedNotificationGuard::lockedAppsChanged() {
  state_->lockedAppsChanged();
}

bool LockedNotificationGuard::isWatching() const {
  return state_->watching;
}

QString LockedNotificationGuard::neutralSummary(const QString& appName) {
  // TRANSLATORS: stands in for the title of a locked app's notification; %1 is the app's name.
  return qtx("%1 · New notification").arg(appName);
}

}  // namespace quellmar
