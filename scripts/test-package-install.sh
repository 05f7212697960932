#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The package's real life on a clean system, as root on a Debian host: installs the .deb that
# `make package` built into a copy of debootstrap's minimal root of this host's release, with
# apt resolving its dependencies; starts `quellmar --version`; then `apt-get purge quellmar`, and
# fails if any file or folder the package installed (dpkg -L) is left, or dpkg still knows it.
#
# The minimal root is kept under QUELLMAR_CI_CACHE (/var/cache/quellmar/<release>-base), made
# from the Debian archive this host's apt configuration names; each run works in a throwaway copy.
#   scripts/test-package-install.sh [DEB|BUILD_DIR]    (default: build, its quellmar_*.deb)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
cache=${QUELLMAR_CI_CACHE:-/var/cache/quellmar}
say() { echo "test-package-install: $*" >&2; }

[ "$(id -u)" = 0 ] || { say "run as root (debootstrap and chroot need it)"; exit 1; }
deb=${1:-$src/build}
if [ -d "$deb" ]; then
  debs=("$deb"/quellmar_*.deb)
  if [ ${#debs[@]} != 1 ] || [ ! -f "${debs[0]}" ]; then
    say "no single quellmar_*.deb in $deb: run make package, or name the package"
    exit 1
  fi
  deb=${debs[0]}
fi
[ -f "$deb" ] || { say "no package $deb"; exit 1; }
command -v debootstrap >/dev/null || bash "$src/scripts/install-deps.sh" ci

# mirror, make_base_root, in_root
# shellcheck source=scripts/debian-root.sh
source "$src/scripts/debian-root.sh"

suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
base=$cache/$suite-base
mkdir -p "$cache"
exec 9>"$cache/$suite.lock"
flock 9  # one run at a time uses the roots
make_base_root "$suite" "$base" "$cache/debootstrap-$suite.log"

check_root=$(mktemp -d "$cache/$suite-package-install.XXXXXX")
trap 'rm -rf "$check_root"' EXIT
cp -a "$base/." "$check_root/"
# A throwaway root: dpkg need not sync every file it unpacks.
echo force-unsafe-io >"$check_root/etc/dpkg/dpkg.cfg.d/quellmar-ci-unsafe-io"
cp "$deb" "$check_root/quellmar.deb"
say "$(basename "$deb") into a clean Debian $(cat "$base/etc/debian_version") root"
in_root "$check_root" /bin/bash -euc '
  failures=0
  fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
  mv /quellmar.deb /tmp/quellmar.deb
  before=$(dpkg-query -W -f="\${Package}\n" | wc -l)
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends /tmp/quellmar.deb </dev/null >/tmp/install.log ||
    { cat /tmp/install.log; exit 1; }
  echo "installed with $(($(dpkg-query -W -f="\${Package}\n" | wc -l) - before - 1)) dependencies"
  version=$(quellmar --version) || fail "quellmar --version failed"
  echo "quellmar --version: $version"
  # Every path the package installed, but "/." and the folders other packages own too, which
  # stay after the purge, as they should.
  dpkg -L quellmar | while read -r path; do
    [ "$path" != "/." ] || continue
    if [ -d "$path" ] && [ ! -L "$path" ] &&
      [ "$(dpkg-query -S "$path" 2>/dev/null | cut -d: -f1 | tr ", " "\n\n" | grep -cvx "quellmar\|")" -gt 0 ]; then
      continue
    fi
    echo "$path"
  done >/tmp/packaged
  # Seen while installed, so that "none left" below means gone, not unseen.
  present() { while read -r path; do [ -e "$path" ] || [ -L "$path" ] && echo "$path"; done </tmp/packaged; }
  [ "$(present | wc -l)" = "$(wc -l </tmp/packaged)" ] || fail "installed paths missing before the purge"
  echo "$(wc -l </tmp/packaged) paths only quellmar owns"

  apt-get purge -y -qq quellmar </dev/null >/tmp/purge.log || { cat /tmp/purge.log; exit 1; }
  status=$(dpkg-query -W -f="\${db:Status-Abbrev}" quellmar 2>/dev/null || true)
  [ -z "$status" ] || fail "dpkg still knows quellmar after the purge: $status"
  present >/tmp/left || true
  while read -r path; do fail "left after the purge: $path"; done </tmp/left
  echo "after the purge: $(wc -l </tmp/left) of them left"
  exit $((failures > 0))'
say "passed"
