// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <map>
#include <optional>

class QLabel;

namespace quellmar::ui {

class AppearanceMonitor;

// How the desktop looks right now, as far as Quellmar can tell.
enum class Appearance { light, dark, unknown };

// The two application icons: blue for a dark appearance, frost for a light one.
enum class AppIconTheme { blue, frost };
inline constexpr std::array<AppIconTheme, 2> kAllAppIconThemes = {AppIconTheme::blue,
                                                                  AppIconTheme::frost};

// Dark gives blue; light, or an appearance that is neither, gives frost.
AppIconTheme themeForAppearance(Appearance appearance);
// The bundled resource of a theme: ":/quellmar/app/Quellmar.svg" for blue,
// ":/quellmar/app/QuellmarIcon-Frost.svg" for frost.
QString resourcePath(AppIconTheme theme);

// The application's icon as it is applied now, or the bundled one for the palette's appearance
// before any is applied: pages that show the app icon never fall back to a generic symbol.
QIcon currentAppIcon();
// A picture of `currentAppIcon()`, `side` pixels square, that follows the applied icon.
QLabel* makeAppIconLabel(int side);

// The default loader: the bundled drawing, or none when it is missing or unreadable.
std::optional<QIcon> loadBundledAppIcon(AppIconTheme theme);

// Applies the application icon that matches the desktop's appearance, at launch and whenever
// the appearance changes. A missing icon falls back to the blue one; if that is missing too the
// current icon stays.
class AppIconThemeController final : public QObject {
  Q_OBJECT

 public:
  using LoadImage = std::function<std::optional<QIcon>(AppIconTheme)>;
  using ApplyImage = std::function<void(const QIcon&)>;

  // The process's one controller, with the default loader, applier and appearance monitor.
  static AppIconThemeController& shared();

  // Unset actions take the defaults: load the bundled resource; set the application's window
  // icon. `appearance` is where the appearance is read and followed (not owned; it must outlive
  // the controller); none means the shared monitor of the desktop.
  explicit AppIconThemeController(LoadImage loadImage = {}, ApplyImage applyImage = {},
                                  AppearanceMonitor* appearance = nullptr);
  ~AppIconThemeController() override;

  // Applies the icon for the current appearance and follows later changes. Once is enough.
  void start();
  // Applies the icon for one appearance.
  void apply(Appearance appearance);

  std::optional<AppIconTheme> selected() const { return selected_; }
  bool isStarted() const { return started_; }

 Q_SIGNALS:
  // A new icon has been applied.
  void applied(AppIconTheme theme);

 private:
  std::optional<QIcon> imageFor(AppIconTheme theme);

  std::optional<AppIconTheme> selected_;
  bool started_ = false;
  std::map<AppIconTheme, QIcon> images_;
  LoadImage loadImage_;
  ApplyImage applyImage_;
  AppearanceMonitor* appearance_;
};

}  // namespace quellmar::ui
