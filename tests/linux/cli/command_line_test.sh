#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# --version and --help answer without any display; what needs one says so instead of aborting.
#   command_line_test.sh QUELLMAR VERSION
set -uo pipefail
quellmar=$1
version=$2
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# run ARGS...: runs quellmar with no display and no session bus; sets status, out and err.
run() {
  local errfile
  errfile=$(mktemp)
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u DBUS_SESSION_BUS_ADDRESS \
    "$quellmar" "$@" 2>"$errfile" </dev/null)
  status=$?
  err=$(cat "$errfile")
  rm -f "$errfile"
}

for flag in --version -v; do
  run "$flag"
  [ "$status" = 0 ] || fail "$flag exits $status ($err)"
  [ "$out" = "quellmar $version" ] || fail "$flag prints '$out', not 'quellmar $version'"
done

for flag in --help -h; do
  run "$flag"
  [ "$status" = 0 ] || fail "$flag exits $status ($err)"
  for expected in "Usage: $(basename "$quellmar")" --background --lock-all --version --help; do
    grep -qF -- "$expected" <<<"$out" || fail "$flag does not mention $expected: $out"
  done
done

# Starting Quellmar itself needs a desktop session: a message and a failure, not a crash.
run
[ "$status" = 1 ] || fail "with no display, quellmar exits $status, not 1"
grep -q "no display" <<<"$err" || fail "with no display, quellmar says '$err'"

# --lock-all needs no display, only the running Quellmar on the session bus.
run --lock-all
[ "$status" = 1 ] || fail "--lock-all with no session bus exits $status, not 1"
grep -qi "session bus\|not running" <<<"$err" || fail "--lock-all says '$err'"

[ "$failures" = 0 ] || exit 1
echo "command line: all checks passed"
