#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs every Debian 12 package that building, running and testing Quellmar needs.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang-format
  # core
  libicu-dev nlohmann-json3-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # Linux shell
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev
  libxcb1-dev libxcb-ewmh-dev libxcb-icccm4-dev libxcb-res0-dev libxcb-randr0-dev
  libglib2.0-dev
  # translations: the gettext tools build the catalogues; Qt's own dialogs get Qt's catalogues
  gettext qt6-translations-l10n
  # desktop test bed: a private X server, a real window manager, real D-Bus peers
  xvfb openbox xdotool x11-utils x11-apps dbus dbus-x11 python3-dbusmock python3-gi polkitd
  # the real polkitd asked for the actions in German: the locale's sources (locales)
  locales
  desktop-file-utils hicolor-icon-theme adwaita-icon-theme fonts-dejavu-core
  # end-to-end test: monitors (xrandr) and a notification area for the tray icon
  x11-xserver-utils trayer
  # bypass suite: its screen sampler reads through MIT-SHM; routes restore windows with wmctrl
  libxcb-shm0-dev wmctrl
  # the Debian package: built by CPack with dpkg-shlibdeps (dpkg-dev), checked with lintian
  dpkg-dev lintian appstream
  # the accessibility bus, read and driven as a screen reader would
  at-spi2-core python3-pyatspi
  # KDE Plasma on Wayland: the script's tests under Node, and KWin itself for the end-to-end test
  nodejs kwin-wayland qt6-wayland
  # KWin's own views in that test: Overview and Present Windows need Kirigami and milou, the
  # Alt+Tab thumbnail switcher is in kwin-addons; keys are pressed through KWin's fake input
  qml-module-org-kde-kirigami2 milou kwin-addons plasma-wayland-protocols libwayland-dev
  # the time-to-cover benchmark reads X events
  python3-xlib
  # GNOME on Wayland: gnome-shell --headless for the extension's end-to-end test, with Xwayland
  # and a GTK 3 app of the test's own for what the Shell's views draw of a window; gjs runs the
  # Shell's notification service; dbus-monitor and gsettings, with which it follows the status
  # and turns animations off
  gnome-shell xwayland gir1.2-gtk-3.0 gjs dbus-bin libglib2.0-bin
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing ${missing[*]}; run as root (apt-get needs it)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
