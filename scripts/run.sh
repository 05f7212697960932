#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# `make run`'s last step: starts the Quellmar just built for the person who asked.
#
# As root (the usual way, since the set-up needs it), it installs the Debian package built in
# BUILD_DIR and starts Quellmar as the desktop user: the one who ran sudo or pkexec, else the
# owner of the active graphical session (logind), in that user's own session (display, session
# bus, runtime folder). Run as a desktop user, it starts the built program in that session.
#
# Where there is no desktop user at all (a server, a container, CI), it shows the whole cycle on
# a virtual desktop instead (scripts/demo.py), with a stand-in authentication service, and
# writes screenshots of each step to a folder it names.
#
#   scripts/run.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$build" && pwd)

say() { echo "run: $*" >&2; }

# ---- install ----
if [ "$(id -u)" = 0 ]; then
  deb=$(ls -t "$build"/quellmar_*.deb 2>/dev/null | head -1 || true)
  if [ -z "$deb" ]; then
    say "no package in $build; build it with make package"
    exit 1
  fi
  say "installing $deb"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --reinstall "$deb" </dev/null >/dev/null
  program=/usr/bin/quellmar
  policy=/usr/share/polkit-1/actions/io.quellmar.Quellmar.policy
  # An earlier `make run` installed with CMake under /usr/local, which comes first on the PATH.
  if [ -e /usr/local/bin/quellmar ]; then
    say "note: /usr/local/bin/quellmar (an earlier install) comes before the package's" \
      "/usr/bin/quellmar on the PATH; remove it with: rm /usr/local/bin/quellmar"
  fi
else
  program="$build/linux/quellmar"
  policy="$here/../data/polkit/io.quellmar.Quellmar.policy"
  [ -e /usr/share/polkit-1/actions/io.quellmar.Quellmar.policy ] ||
    say "polkit does not know Quellmar's actions yet, so every unlock is refused; install" \
      "them with: sudo make run (or sudo scripts/install-polkit-policy.sh)"
fi
[ -x "$program" ] || { say "Quellmar's program is not built yet: nothing to run."; exit 1; }

# ---- who asked ----
# The desktop user: who ran sudo or pkexec, else the owner of the active graphical session.
desktop_user() {
  if [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
    echo "$SUDO_USER"
    return
  fi
  if [ -n "${PKEXEC_UID:-}" ] && [ "$PKEXEC_UID" != 0 ]; then
    id -nu "$PKEXEC_UID"
    return
  fi
  command -v loginctl >/dev/null || return 0
  local session
  for session in $(loginctl list-sessions --no-legend 2>/dev/null | awk '{print $1}'); do
    local props
    props=$(loginctl show-session "$session" -p Active -p Type -p Name -p Class 2>/dev/null) ||
      continue
    if grep -qx 'Active=yes' <<<"$props" && grep -qx 'Class=user' <<<"$props" &&
      grep -Eqx 'Type=(x11|wayland)' <<<"$props"; then
      sed -n 's/^Name=//p' <<<"$props"
      return
    fi
  done
}

# The user's graphical session environment, read from one of that user's processes that runs in
# it (the one carrying the most of these variables): KEY=value lines.
session_environment() {
  local uid=$1 best="" best_count=0 pid
  for pid in $(pgrep -u "$uid" 2>/dev/null); do
    local env count
    env=$(tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null |
      grep -E '^(DISPLAY|WAYLAND_DISPLAY|XAUTHORITY|DBUS_SESSION_BUS_ADDRESS|XDG_RUNTIME_DIR|XDG_SESSION_TYPE|XDG_CURRENT_DESKTOP|XDG_SESSION_DESKTOP|DESKTOP_SESSION)=' ||
      true)
    grep -Eq '^(DISPLAY|WAYLAND_DISPLAY)=' <<<"$env" || continue
    count=$(grep -c . <<<"$env")
    if [ "$count" -gt "$best_count" ]; then
      best=$env
      best_count=$count
    fi
  done
  printf '%s\n' "$best"
}

if [ "$(id -u)" = 0 ]; then
  user=$(desktop_user || true)
  if [ -n "$user" ] && uid=$(id -u "$user" 2>/dev/null); then
    environment=$(session_environment "$uid")
    if [ -n "$environment" ]; then
      grep -q '^XDG_RUNTIME_DIR=' <<<"$environment" ||
        environment+=$'\n'"XDG_RUNTIME_DIR=/run/user/$uid"
      if ! grep -q '^DBUS_SESSION_BUS_ADDRESS=' <<<"$environment" &&
        [ -S "/run/user/$uid/bus" ]; then
        environment+=$'\n'"DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/$uid/bus"
      fi
      [ "$uid" != 0 ] || say "note: the desktop session is root's. polkit before version 125" \
        "cannot be made to ask root, so there every unlock is refused (apps stay locked)."
      home=$(getent passwd "$user" | cut -d: -f6)
      mapfile -t variables < <(grep . <<<"$environment")
      say "starting Quellmar as $user in their session ($(grep -E '^(DISPLAY|WAYLAND_DISPLAY)=' <<<"$environment" | tr '\n' ' '))"
      cd /
      exec runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" \
        PATH=/usr/local/bin:/usr/bin:/bin LANG="${LANG:-C.UTF-8}" "${variables[@]}" "$program"
    fi
    say "$user has no graphical session to show Quellmar in."
  fi
elif [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$program"
fi

# ---- no desktop user: the demonstration ----
# Its virtual desktop (X server, window manager, stand-in service) is installed only now.
bash "$here/install-deps.sh" demo
out=$(mktemp -d /tmp/quellmar-screenshots.XXXXXX)
say "no desktop user with a graphical session here: showing Quellmar on a virtual desktop," \
  "with a stand-in authentication service instead of polkit. Screenshots go to $out"
exec bash "$here/with-desktop.sh" /usr/bin/python3 "$here/demo.py" "$program" "$policy" "$out"
