#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# CI's Debian 13 pass (make test-debian13), as root on a Debian host: runs `make package` in a
# Debian 13 (trixie) root and every test of that build there (X11, KWin 6 and GNOME 48 end
# to end, the script's and the extension's Node tests, translations, accessibility, the app
# icons, the package check among them; the sanitizer pass stays on the host), then installs the
# package it built into a clean Debian 13 root and starts it.
#
# The roots are made with debootstrap from the Debian archive this host's apt configuration names
# and kept under QUELLMAR_CI_CACHE (/var/cache/quellmar), outside the clone, with the compiler
# cache: a later run on the same machine re-uses them.
#   trixie-base/   debootstrap's minimal root, never changed: the clean root for the install check
#   trixie/        the base with everything install-deps.sh's test set names
#   ccache-trixie/ the compiler cache of the builds in trixie/
# Every step inside a root runs in private mount and PID namespaces: its mounts and processes
# end with it.
#
#   scripts/test-debian13.sh [CTEST_REGEX]    (default: every test)
# Phases and their times go to standard error.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
cache=${QUELLMAR_CI_CACHE:-/var/cache/quellmar}
suite=trixie
base=$cache/$suite-base
root=$cache/$suite
check_root=$cache/$suite-install-check
ccache_dir=$cache/ccache-$suite
tests=${1:-.}
jobs=$(nproc)

say() { echo "test-debian13: $*" >&2; }
started=$SECONDS
phase_start=$SECONDS
phase() {
  local now=$SECONDS
  [ -z "${phase_name:-}" ] || say "phase '$phase_name' took $((now - phase_start)) s"
  phase_name=$1
  phase_start=$now
  [ -z "$phase_name" ] || say "== $phase_name"
}

[ "$(id -u)" = 0 ] || { say "run as root (debootstrap and chroot need it)"; exit 1; }
bash "$src/scripts/install-deps.sh" ci

# mirror, make_base_root, in_root
# shellcheck source=scripts/debian-root.sh
source "$src/scripts/debian-root.sh"

mkdir -p "$cache"
exec 9>"$cache/$suite.lock"
flock 9  # one run at a time uses the roots

# ---- the minimal root ----
phase "Debian 13 root"
make_base_root "$suite" "$base" "$cache/debootstrap.log"
# ---- the build root: the test bed on top ----
if [ ! -x "$root/usr/bin/apt-get" ]; then
  rm -rf "$root.tmp"
  cp -a "$base" "$root.tmp"
  # A throwaway root: dpkg need not sync every file it unpacks.
  echo force-unsafe-io >"$root.tmp/etc/dpkg/dpkg.cfg.d/quellmar-ci-unsafe-io"
  mv "$root.tmp" "$root"
fi
mkdir -p "$ccache_dir"
# Installs only what is missing: quick when an earlier run left the root ready.
in_root "$root" /bin/bash -c 'bash /src/scripts/install-deps.sh test &&
  { dpkg-query -W -f="\${Status}" ccache 2>/dev/null | grep -q "ok installed" ||
    apt-get install -y -qq --no-install-recommends ccache </dev/null; }'

# ---- build: make package, as on any Debian 13 machine ----
phase "Debian 13 build"
ccache_dir_for_root=$ccache_dir
rm -rf "$root/build"
in_root "$root" /bin/bash -c "make -C /src package BUILD=/build JOBS=$jobs \
    CMAKE_FLAGS='-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache'; rc=\$?
  ccache --show-stats | grep -iE 'hits|misses'; exit \$rc"

# ---- tests ----
phase "Debian 13 tests"
# The host's policy (make test-plain): up to three tries, each test that needed more named.
in_root "$root" /bin/bash -c "cd /build && bash /src/scripts/ctest-until-pass.sh \
  --output-on-failure -j $jobs --timeout 600 --no-tests=error -R '$tests'"

# ---- the package, installed into a clean Debian 13 root ----
phase "Debian 13 package install"
deb=$(ls "$root"/build/quellmar_*.deb)
say "built $(basename "$deb"): Depends: $(dpkg-deb --field "$deb" Depends)"
rm -rf "$check_root"
cp -a "$base" "$check_root"
echo force-unsafe-io >"$check_root/etc/dpkg/dpkg.cfg.d/quellmar-ci-unsafe-io"
cp "$deb" "$check_root/tmp-quellmar.deb"
ccache_dir_for_root=
in_root "$check_root" /bin/bash -euc '
  mv /tmp-quellmar.deb /tmp/quellmar.deb
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends /tmp/quellmar.deb </dev/null >/tmp/install.log ||
    { cat /tmp/install.log; exit 1; }
  quellmar --version
  plugin=$(find /usr/lib -path "*/qt6/plugins/iconengines/libqsvgicon.so" -print -quit)
  [ -n "$plugin" ] || { echo "the package did not bring Qt'"'"'s SVG plugins"; exit 1; }
  echo "Qt SVG plugins from $(dpkg-query -S "$plugin" | cut -d: -f1)"'
rm -rf "$check_root"
phase ""
say "Debian 13 pass took $((SECONDS - started)) s"
