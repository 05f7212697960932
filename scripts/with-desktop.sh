#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command inside a private desktop: its own Xvfb display (two screens' worth of width is
# not needed; one 1280x800 screen), the openbox window manager, and a private session bus.
# Nothing of the real user's session is touched: HOME, XDG folders and buses all point into a
# temporary folder that is removed afterwards.
#
#   scripts/with-desktop.sh COMMAND [ARGS...]
set -euo pipefail

work=$(mktemp -d /tmp/quellmar-desktop.XXXXXX)
cleanup() {
  local rc=$?
  [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -n "${bus_pid:-}" ] && kill "$bus_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
  exit $rc
}
trap cleanup EXIT INT TERM

mkdir -p "$work/home" "$work/config" "$work/data" "$work/cache" "$work/runtime"
chmod 700 "$work/runtime"
export HOME="$work/home"
export XDG_CONFIG_HOME="$work/config"
export XDG_DATA_HOME="$work/data"
export XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/runtime"
export XDG_DATA_DIRS="${QUELLMAR_TEST_DATA_DIRS:-/usr/local/share:/usr/share}"
unset WAYLAND_DISPLAY DBUS_SYSTEM_BUS_ADDRESS

# -noreset: an X server resets whenever its last client leaves, and a client connecting during the
# reset is refused; the window manager could otherwise meet that window after the first probe.
# -displayfd picks a free display number. Two servers starting at the same moment can still race
# for one number ("server already running"), so a failed start is tried again.
display=""
for attempt in 1 2 3 4 5; do
  exec {dfd}<> <(:)
  Xvfb -displayfd "$dfd" -screen 0 "${QUELLMAR_TEST_SCREEN:-1280x800x24}" -nolisten tcp -noreset \
    +extension RANDR +extension X-Resource >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 600); do
    # A read that times out mid-line keeps what it got: collect the pieces, or on a busy machine
    # display 12 can turn into "2" (another test's display) or into nothing at all.
    part=""
    if read -t 0.1 -r part <&"$dfd"; then
      display+="$part"
      break
    fi
    display+="$part"
    kill -0 "$xvfb_pid" 2>/dev/null || break
  done
  exec {dfd}<&-
  [ -n "$display" ] && kill -0 "$xvfb_pid" 2>/dev/null && break
  display=""
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
  sleep "0.$((RANDOM % 9 + 1))"
done
if [ -z "$display" ]; then
  echo "with-desktop: Xvfb did not start" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$display"

# Without DISPLAY, dbus-launch keeps off the X server (it would otherwise be its first client).
eval "$(env -u DISPLAY dbus-launch --sh-syntax)"
bus_pid=$DBUS_SESSION_BUS_PID

# A window manager that could not reach the display (a slow start on a loaded machine) is started
# again rather than failing the test that asked for a desktop.
wm_ready=""
for attempt in 1 2 3; do
  XDG_DATA_DIRS=/usr/local/share:/usr/share openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  # Ready once the window manager has claimed the screen (it sets _NET_SUPPORTING_WM_CHECK).
  for _ in $(seq 1 400); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
      wm_ready=1
      break
    fi
    kill -0 "$wm_pid" 2>/dev/null || break
    sleep 0.05
  done
  [ -n "$wm_ready" ] && break
  kill "$wm_pid" 2>/dev/null || true
  wait "$wm_pid" 2>/dev/null || true
  wm_pid=""
  sleep 0.5
done
if [ -z "$wm_ready" ]; then
  echo "with-desktop: openbox did not take the screen" >&2
  cat "$work/openbox.log" >&2
  exit 1
fi

export QT_QPA_PLATFORM=xcb
"$@"
