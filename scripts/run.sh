#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the Quellmar just built in the given build folder on the current X11 display.
#
# With no display at all, it shows what Quellmar does on a throwaway virtual desktop instead
# (scripts/with-desktop.sh: Xvfb + openbox, temporary home): it protects a sample app (xlogo),
# opens it so the shield comes up, writes screenshots of the main window, the tray menu and the
# shield to a folder it names, then stops.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
program=$(cd "$(dirname "$build/linux/quellmar")" 2>/dev/null && pwd)/quellmar
if [ ! -x "$program" ]; then
  echo "Quellmar's program is not built yet: nothing to run." >&2
  exit 1
fi
if [ "${2:-}" != "--demo" ]; then
  if [ "$(id -u)" = 0 ]; then
    echo "Note: Quellmar runs as root here. polkit before version 125 cannot be made to ask" \
      "root, so every unlock is refused (protected apps stay locked). Run it as the desktop" \
      "user." >&2
  fi
  if [ -n "${DISPLAY:-}" ]; then
    exec "$program"
  fi
  out=$(mktemp -d /tmp/quellmar-screenshots.XXXXXX)
  echo "No X11 display: showing Quellmar on a virtual desktop; screenshots go to $out" >&2
  exec bash "$here/with-desktop.sh" bash "$here/run.sh" "$build" --demo "$out"
fi

# ---- The demonstration, inside the virtual desktop ----
out=$3
snap() {
  xwd -root -silent -out "$out/$1.xwd"
  /usr/bin/python3 "$here/xwd-to-png.py" "$out/$1.xwd" "$out/$1.png" && rm -f "$out/$1.xwd"
}
wait_until() {  # wait_until SECONDS COMMAND...: polls the command until it succeeds
  local end=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}

mkdir -p "$XDG_CONFIG_HOME/Quellmar" "$XDG_DATA_HOME/applications"
cat >"$XDG_DATA_HOME/applications/quellmar-sample-logo.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=Sample Logo
Exec=xlogo
StartupWMClass=XLogo
EOF
cat >"$XDG_CONFIG_HOME/Quellmar/protection.json" <<EOF
{"version": 1, "isEnabled": true, "defaultRule": "whenYouLeave",
 "apps": [{"bundleIdentifier": "quellmar-sample-logo.desktop", "displayName": "Sample Logo",
           "rule": "whenYouLeave"}]}
EOF

# openbox has no tray of its own; a small tray host gives Quellmar's icon a place to dock.
trayer --edge top --align right --widthtype request --height 32 --SetDockType true \
  >/dev/null 2>&1 &
tray=$!
"$program" &
quellmar=$!
trap 'kill $quellmar ${logo:-} $tray 2>/dev/null || true' EXIT
wait_until 20 xdotool search --sync --limit 1 --name '^Quellmar$' || {
  echo "Quellmar's main window did not appear." >&2
  exit 1
}
sleep 1  # let the window paint before the picture is taken; nothing is judged by it
snap main-window

# The tray icon is Quellmar's one small window; a click opens its menu.
tray_icon() {
  local window
  for window in $(xdotool search --onlyvisible --pid "$quellmar" 2>/dev/null); do
    local size
    size=$(xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')
    set -- $size
    if [ "${1:-999}" -le 64 ] && [ "${2:-999}" -le 64 ]; then
      echo "$window"
      return 0
    fi
  done
  return 1
}
if wait_until 20 tray_icon; then
  xdotool mousemove --window "$(tray_icon)" 4 4 click 1
  sleep 1
  snap tray-menu
  xdotool key Escape
else
  echo "No tray icon appeared; the tray menu screenshot is left out." >&2
fi

xlogo &
logo=$!
wait_until 20 bash -c 'xprop -id "$(xdotool search --limit 1 --class XLogo)" WM_STATE | grep -q Iconic' || {
  echo "The sample app was not hidden." >&2
  exit 1
}
sleep 1
snap shield
kill -0 "$quellmar" || { echo "Quellmar stopped unexpectedly." >&2; exit 1; }
echo "Quellmar ran; screenshots are in $out" >&2
ls "$out" >&2
