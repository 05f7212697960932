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
# With DISPLAY_FOR_RUN set, DISPLAY names that (a display no server answers on).
run() {
  local errfile display=()
  errfile=$(mktemp)
  [ -z "${DISPLAY_FOR_RUN:-}" ] || display=("DISPLAY=$DISPLAY_FOR_RUN")
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u DBUS_SESSION_BUS_ADDRESS \
    "${display[@]}" "$quellmar" "$@" 2>"$errfile" </dev/null)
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

# What is not an option of Quellmar's is named, with the one prefix every message has, before
# anything needs a display: with none, and with one no server answers on.
while IFS='|' read -r display args expected; do
  read -ra argv <<<"$args"
  DISPLAY_FOR_RUN=$display run "${argv[@]}"
  [ "$status" = 1 ] || fail "quellmar $args (DISPLAY='$display') exits $status, not 1"
  [ "$err" = "quellmar: $expected See 'quellmar --help'." ] ||
    fail "quellmar $args (DISPLAY='$display') says '$err', not 'quellmar: $expected ...'"
done <<'CASES'
|--bogus|unknown option 'bogus'.
|-x|unknown option 'x'.
:99|--bogus|unknown option 'bogus'.
:99|--background --lock-all=now|unexpected value after '--lock-all'.
:99|stray|unexpected argument 'stray'.
CASES

# Qt's own options are left for Qt: they are no error, and need no display to be accepted.
run -style fusion -reverse --version
[ "$status" = 0 ] && [ "$out" = "quellmar $version" ] ||
  fail "with Qt's options, --version exits $status and prints '$out' ($err)"

[ "$failures" = 0 ] || exit 1
echo "command line: all checks passed"
