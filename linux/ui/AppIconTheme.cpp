// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/AppIconTheme.h"

#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QTimer>
#include <utility>

#include "ui/AppIconThemeAppearance.h"
#include "ui/Style.h"

// Outside any namespace, as Qt's resource initialiser requires.
static void initQuellmarAppResources() {
  // Registers the compiled-in quellmar_app resources; loadBundledAppIcon calls this each time,
  // before it checks the path.
  Q_INIT_RESOURCE(quellmar_app);
}

namespace quellmar::ui {

AppIconTheme themeForAppearance(Appearance appearance) {
  return appearance == Appearance::dark ? AppIconTheme::blue : AppIconTheme::frost;
}

QString resourcePath(AppIconTheme theme) {
  return theme == AppIconTheme::blue ? QStringLiteral(":/quellmar/app/Quellmar.svg")
                                     : QStringLiteral(":/quellmar/app/QuellmarIcon-Frost.svg");
}

std::optional<QIcon> loadBundledAppIcon(AppIconTheme theme) {
  initQuellmarAppResources();
  const QString path = resourcePath(theme);
  // Three checks each answer nullopt: the resource is absent, no image reader can decode it, or
  // the QIcon built from it is still null.
  if (!QFile::exists(path)) {
    return std::nullopt;
  }
  QImageReader reader(path);
  if (!reader.canRead()) {
    return std::nullopt;
  }
  QIcon icon(path);
  if (icon.isNull()) {
    return std::nullopt;
  }
  return icon;
}

AppIconThemeController& AppIconThemeController::shared() {
  // Kept for the life of the process, like the application it decorates.
  static auto* controller = new AppIconThemeController();
  return *controller;
}

AppIconThemeController::AppIconThemeController(LoadImage loadImage, ApplyImage applyImage,
                                               AppearanceMonitor* appearance)
    : loadImage_(loadImage ? std::move(loadImage) : LoadImage(loadBundledAppIcon)),
      applyImage_(applyImage ? std::move(applyImage) : ApplyImage([](const QIcon& icon) {
        QGuiApplication::setWindowIcon(icon);
      })),
      appearance_(appearance) {}

AppIconThemeController::~AppIconThemeController() = default;

void AppIconThemeController::start() {
  // exchange sets started_ and returns its old value, so a second call returns here without
  // connecting again.
  if (std::exchange(started_, true)) {
    return;
  }
  if (!appearance_) {
    appearance_ = &AppearanceMonitor::shared();
  }
  apply(appearance_->current());
  // Each change queues a zero-delay singleShot owned by this controller, so it is dropped if the
  // controller is gone by then.
  connect(appearance_, &AppearanceMonitor::changed, this, [this] {
    // Applied from the event loop, with the appearance as it is by then.
    QTimer::singleShot(0, this, [this] { apply(appearance_->current()); });
  });
}

std::optional<QIcon> AppIconThemeController::imageFor(AppIconTheme theme) {
  // Only successful loads are cached, per theme; a failed load is retried on the next apply.
  if (auto cached = images_.find(theme); cached != images_.end()) {
    return cached->second;
  }
  auto loaded = loadImage_(theme);
  if (!loaded) {
    return std::nullopt;
  }
  images_.emplace(theme, *loaded);
  return loaded;
}

void AppIconThemeController::apply(Appearance appearance) {
  AppIconTheme theme = themeForAppearance(appearance);
  // Nothing happens when the theme is unchanged, so a repeated appearance change neither reapplies
  // the icon nor emits again.
  if (selected_ == theme) {
    return;
  }
  auto image = imageFor(theme);
  if (!image) {
    // The wanted theme failed to load. For a light appearance with frost missing and nothing
    // selected yet, blue is applied and selected; on the next light change, frost is retried and
    // blue stays.
    if (selected_ == AppIconTheme::blue) {
      return;  // the blue icon stays
    }
    image = imageFor(AppIconTheme::blue);
    if (!image) {
      return;
    }
    theme = AppIconTheme::blue;
  }
  applyImage_(*image);
  selected_ = theme;
  Q_EMIT applied(theme);
}

QIcon currentAppIcon() {
  const QIcon applied = QGuiApplication::windowIcon();
  // An icon already applied wins. Otherwise the palette's appearance picks the bundled icon, and
  // an empty QIcon answers if that load fails.
  if (!applied.isNull()) {
    return applied;
  }
  return loadBundledAppIcon(themeForAppearance(appearanceFromPalette())).value_or(QIcon());
}

QLabel* makeAppIconLabel(int side) {
  auto* label = new QLabel;
  label->setFixedSize(side, side);
  label->setAccessibleName(QString());
  const auto paint = [label, side] { label->setPixmap(currentAppIcon().pixmap(side, side)); };
  paint();
  // Repaints on each applied icon. With the label as context object, the connection ends when the
  // label is destroyed.
  QObject::connect(&AppIconThemeController::shared(), &AppIconThemeController::applied, label,
                   paint);
  // Until an icon is applied, the bundled one follows the palette's appearance.
  followPalette(label, paint);
  return label;
}

}  // namespace quellmar::ui
