#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages a task needs, on Debian 12 (bookworm) or 13 (trixie); the release
# is read from /etc/os-release. Safe to run again: apt-get skips what is already there.
#
#   scripts/install-deps.sh [SET...]     (no SET: test)
#
#   build   compile Quellmar and build its Debian package
#   run     build, then run it on this desktop (make run)
#   demo    run, plus the virtual desktop make run shows where no one is logged in
#   test    everything: build, run, demo and the whole test bed (make test)
#   ci      test, plus what CI's Debian 13 pass needs on the host (debootstrap, ccache)
set -euo pipefail

say() { echo "install-deps: $*" >&2; }

release=""
if [ -r /etc/os-release ]; then
  # shellcheck disable=SC1091
  release=$(. /etc/os-release && echo "${ID:-}:${VERSION_ID:-}:${VERSION_CODENAME:-}")
fi
case "$release" in
  debian:12:*) debian=12 ;;
  debian:13:*) debian=13 ;;
  *)
    say "this script knows Debian 12 and 13; /etc/os-release says '${release:-nothing}'"
    exit 1
    ;;
esac

build=(
  build-essential cmake ninja-build pkg-config
  # core
  libicu-dev nlohmann-json3-dev
  # Linux shell
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev
  libxcb1-dev libxcb-ewmh-dev libxcb-icccm4-dev libxcb-res0-dev libxcb-randr0-dev
  libglib2.0-dev
  # Qt's Gui package looks for xkbcommon at configure time and says "Could NOT find XKB" without it
  libxkbcommon-dev
  # the gettext tools extract and build the catalogues
  gettext
  # the Debian package: built by CPack with dpkg-shlibdeps
  dpkg-dev
)
# xgettext's rules for polkit's .policy files: without them the catalogue loses every polkit
# message. Debian 12 ships them with polkitd, Debian 13 with the development package.
if [ "$debian" = 12 ]; then
  build+=(polkitd)
else
  build+=(libpolkit-gobject-1-dev)
fi

run=(
  # the authentication prompt is polkit's; Wayland sessions need Qt's Wayland platform
  polkitd qt6-wayland
  # Qt's own dialogs in the user's language
  qt6-translations-l10n
  hicolor-icon-theme
)
# Qt's SVG image and icon plugins (the app icons) left libqt6svg6 on Debian 13.
if [ "$debian" = 13 ]; then
  run+=(qt6-svg-plugins)
fi

demo=(
  # a private X server, a real window manager, a notification area, X clients to drive it
  xvfb openbox trayer xdotool x11-utils x11-apps dbus dbus-x11 fonts-dejavu-core
  # the stand-in authentication service on a private bus
  python3-dbusmock python3-gi
  # the demonstration walks the guide through the accessibility bus
  at-spi2-core python3-pyatspi
)

test=(
  clang-format
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # desktop test bed: real D-Bus peers, icons and fonts a desktop has
  desktop-file-utils adwaita-icon-theme
  # the locales' sources: translation tests run in a real locale generated from them (glibc
  # treats C.UTF-8 like C and then ignores LANGUAGE); the real polkitd is asked in German
  locales
  # end-to-end test: monitors (xrandr)
  x11-xserver-utils
  # bypass suite: its screen sampler reads through MIT-SHM; routes restore windows with wmctrl
  libxcb-shm0-dev wmctrl
  # the package, checked with lintian and AppStream's validator
  lintian appstream
  # the accessibility bus, read and driven as a screen reader would
  at-spi2-core python3-pyatspi
  # KDE Plasma on Wayland: the script's tests under Node, and KWin itself for the end-to-end test
  nodejs kwin-wayland
  # KWin's own views in that test: Overview and Present Windows need Kirigami (below) and milou,
  # the Alt+Tab thumbnail switcher is in kwin-addons; keys are pressed through KWin's fake input
  milou kwin-addons plasma-wayland-protocols libwayland-dev
  # the time-to-cover benchmark reads X events
  python3-xlib
  # GNOME on Wayland: gnome-shell --headless for the extension's end-to-end test, with Xwayland
  # and a GTK 3 app of the test's own for what the Shell's views draw of a window; gjs runs the
  # Shell's notification service; dbus-monitor and gsettings, with which it follows the status
  # and turns animations off
  gnome-shell xwayland gir1.2-gtk-3.0 gjs dbus-bin libglib2.0-bin
)

# Kirigami for the KWin that Debian ships: Plasma 5's on Debian 12, Plasma 6's on 13; and
# Plasma on X11 for the X11 backend's veil in KWin's views: kwin_x11 and its shortcut daemon.
if [ "$debian" = 12 ]; then
  test+=(qml-module-org-kde-kirigami2 kwin-x11 libkf5globalaccel-bin)
else
  # (Plasma 6's Overview also needs KWin's own QML modules and KCMUtils' QML module)
  test+=(qml6-module-org-kde-kirigami kwin-common qml6-module-org-kde-kcmutils kwin-x11
    kglobalacceld)
fi

ci=(
  # CI's Debian 13 pass: a Debian 13 root, and a compiler cache kept between runs
  debootstrap ccache
)

sets=("$@")
[ ${#sets[@]} -gt 0 ] || sets=(test)
packages=()
for set in "${sets[@]}"; do
  case "$set" in
    build) packages+=("${build[@]}") ;;
    run) packages+=("${build[@]}" "${run[@]}") ;;
    demo) packages+=("${build[@]}" "${run[@]}" "${demo[@]}") ;;
    test) packages+=("${build[@]}" "${run[@]}" "${demo[@]}" "${test[@]}") ;;
    ci) packages+=("${build[@]}" "${run[@]}" "${demo[@]}" "${test[@]}" "${ci[@]}") ;;
    *)
      say "unknown set '$set' (build, run, demo, test, ci)"
      exit 2
      ;;
  esac
done

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  say "missing ${missing[*]}; run as root (apt-get needs it)"
  exit 1
fi
say "Debian $debian: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
