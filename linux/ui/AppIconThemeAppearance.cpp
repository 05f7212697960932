// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/AppIconThemeAppearance.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace quellmar::ui {

namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// Read() of older portals wraps the value in one variant more than SettingChanged does.
std::optional<uint> colorSchemeFrom(QVariant value) {
  // Unwraps one QDBusVariant layer per pass, and only when the value really is a QDBusVariant
  // rather than merely convertible to one. A Read reply shaped as variant(variant(uint 1)) takes
  // two passes and gives 1. The value from onSettingChanged is already unwrapped once, so it takes
  // at most one pass.
  while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
    value = value.value<QDBusVariant>().variant();
  }
  bool ok = false;
  const uint scheme = value.toUInt(&ok);
  // A value that is not an unsigned integer, or is above 2, gives nullopt. For example, 5 gives
  // nullopt. current() treats that like having no portal answer and falls back to the palette.
  if (!ok || scheme > 2) {
    return std::nullopt;
  }
  return scheme;
}

}  // namespace

Appearance appearanceFromPalette() {
  // The palette can only be read through a QGuiApplication. Under a plain QCoreApplication, or
  // with no application at all, the answer is unknown.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    return Appearance::unknown;
  }
  const QColor window = QGuiApplication::palette().color(QPalette::Window);
  const QColor text = QGuiApplication::palette().color(QPalette::WindowText);
  // Dark when the window background is less light than its text. For example, window lightness 40
  // and text lightness 230 give dark. Equal lightness gives light.
  return window.lightness() < text.lightness() ? Appearance::dark : Appearance::light;
}

AppearanceMonitor::AppearanceMonitor(QDBusConnection sessionBus, QObject* parent)
    : QObject(parent), bus_(std::move(sessionBus)) {
  // The filter on the application object is what lets eventFilter see palette changes. If no
  // application exists yet when the monitor is built, palette changes never emit changed.
  if (auto* app = QCoreApplication::instance()) {
    app->installEventFilter(this);
  }
  // On a bus that is not connected, colorScheme_ stays empty, so current() always falls back to
  // the palette.
  if (bus_.isConnected()) {
    // QtDBus matches the slot's argument types by metatype id; QDBusVariant gets its id lazily.
    qRegisterMetaType<QDBusVariant>();
    // The subscription is made before the first read is sent, so a change that arrives while that
    // read is pending is still delivered.
    bus_.connect(kPortal, kPortalPath, kSettings, QStringLiteral("SettingChanged"), this,
                 SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    // Tries ReadOne first; the reply handler falls back to Read.
    readPortal(QStringLiteral("ReadOne"));
  }
}

AppearanceMonitor& AppearanceMonitor::shared() {
  // A function-local static, so it is built once on first call. It is heap-allocated with no
  // parent and is never deleted here, so it stays alive until the process ends.
  static auto* monitor = new AppearanceMonitor(QDBusConnection::sessionBus());
  return *monitor;
}

Appearance AppearanceMonitor::current() const {
  // 1 maps to dark and 2 to light. Both 0 and an empty value fall through to the palette.
  if (colorScheme_ == 1u) {
    return Appearance::dark;
  }
  if (colorScheme_ == 2u) {
    return Appearance::light;
  }
  return appearanceFromPalette();
}

void AppearanceMonitor::readPortal(const QString& method) {
  auto call = QDBusMessage::createMethodCall(kPortal, kPortalPath, kSettings, method);
  call << kNamespace << kKey;
  // A missing portal must not start one just to ask for a colour.
  call.setAutoStartService(false);
  // The watcher is parented to the monitor, so it is destroyed with the monitor if no reply has
  // come by then.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, method](QDBusPendingCallWatcher* w) {
            // deleteLater because this lambda runs inside the watcher's own finished signal.
            w->deleteLater();
            const QDBusMessage reply = w->reply();
            // Portals before version 2 of Settings have only Read.
            if (reply.type() == QDBusMessage::ErrorMessage && method == QStringLiteral("ReadOne") &&
                reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod")) {
              // The retry is allowed only from ReadOne. If Read itself fails with UnknownMethod,
              // nothing is retried, so there is no loop.
              readPortal(QStringLiteral("Read"));
              return;
            }
            // Any other error, including no portal running (auto-start is off), leaves the last
            // known scheme unchanged.
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
              return;
            }
            setColorScheme(colorSchemeFrom(reply.arguments().constFirst()));
          });
}

void AppearanceMonitor::onSettingChanged(const QString& nameSpace, const QString& key,
                                         const QDBusVariant& value) {
  // SettingChanged carries every portal setting; only color-scheme under
  // org.freedesktop.appearance is used.
  if (nameSpace != kNamespace || key != kKey) {
    return;
  }
  setColorScheme(colorSchemeFrom(value.variant()));
}

void AppearanceMonitor::setColorScheme(std::optional<uint> scheme) {
  // Comparing the optionals means no signal is sent when nothing changed, including nullopt
  // followed by nullopt. An invalid value after a valid one clears the scheme and does emit.
  if (colorScheme_ == scheme) {
    return;
  }
  colorScheme_ = scheme;
  Q_EMIT changed();
}

bool AppearanceMonitor::eventFilter(QObject* watched, QEvent* event) {
  if (watched == QCoreApplication::instance() &&
      event->type() == QEvent::ApplicationPaletteChange) {
    // Nothing is stored here. Listeners call current() again, which reads the palette afresh.
    Q_EMIT changed();
  }
  // Passes the event on to the base filter rather than consuming it, so the application still
  // receives its palette change.
  return QObject::eventFilter(watched, event);
}

}  // namespace quellmar::ui
