#!/usr/bin/env bash
# Starts the Quellmar just built in the given build folder.
set -euo pipefail
build=${1:-build}
if [ ! -x "$build/linux/quellmar" ]; then
  echo "Quellmar's program is not built yet: nothing to run." >&2
  exit 1
fi
exec "$build/linux/quellmar"
