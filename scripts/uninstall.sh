#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Removes Quellmar from this system: the Debian package `make run` installs, and the files a
# `make install` (cmake --install) from the given build folder put in place. Settings stay in
# each user's ~/.config/Quellmar; remove that folder to forget them too.
#   scripts/uninstall.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
removed=0
if dpkg-query -W -f='${Status}' quellmar 2>/dev/null | grep -q "install ok installed"; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "uninstall: the quellmar package is installed; removing it needs root." >&2
    exit 1
  fi
  apt-get remove -y quellmar
  removed=1
fi
if [ -f "$build/quellmar-installed-files.txt" ]; then
  cmake --build "$build" --target uninstall
  removed=1
fi
if [ "$removed" = 1 ]; then
  # A package removal leaves home folders alone (Debian policy): each user's launch-at-login files
  # stay, and the desktop would go on starting the removed program.
  echo "uninstall: users who had \"Launch Quellmar at login\" on still have" \
    "~/.config/autostart/io.quellmar.Quellmar.desktop or" \
    "~/.config/systemd/user/io.quellmar.Quellmar.service; README.md (Uninstalling) says how" \
    "to remove them."
fi
if [ "$removed" = 0 ]; then
  echo "uninstall: Quellmar is not installed (no quellmar package, no install from $build)."
fi
