#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# ctest with CI's retry policy, in a build folder: a failing test gets up to two more tries
# (--repeat until-pass:3), so one stray failure of a display server does not hold back every
# change; but a test that passed only on a later try is a fault to find, so each one is named at
# the end, where the run's reader sees it.
#   scripts/ctest-until-pass.sh [CTEST ARGS...]
set -uo pipefail
log=$(mktemp)
trap 'rm -f "$log"' EXIT
ctest --repeat until-pass:3 "$@" 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
# ctest prints one result line per try: "Test #12: name ...***Failed" (or Timeout, Exception).
retried=$(sed -nE 's/^.*Test +#[0-9]+: ([^ ]+) .*\*\*\*.*$/\1/p' "$log" | sort -u)
for name in $retried; do
  if grep -qE "Test +#[0-9]+: $(printf '%s' "$name" | sed 's/[][\.*^$/]/\\&/g') .* Passed" "$log"; then
    echo "ctest: $name passed only on a later try: a fault to find" >&2
  fi
done
exit "$rc"
