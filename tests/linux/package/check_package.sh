#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the .deb of a build folder and checks it as a distribution would.
#   check_package.sh BUILD_DIR VERSION
set -uo pipefail
build=$(cd "$1" && pwd)
version=$2
work=$(mktemp -d /tmp/quellmar-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Into a folder of its own, so `make package`'s result in the build folder is left alone.
cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack could not build the package" >&2
  exit 1
}
arch=$(dpkg --print-architecture)
deb="$work/out/quellmar_${version}_${arch}.deb"
[ -f "$deb" ] || { ls "$work/out" >&2; echo "FAIL: no $deb" >&2; exit 1; }

# Metadata: name, version, and dependencies computed from the program's libraries.
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = quellmar ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
depends=$(field Depends)
for needed in libqt6widgets6 libqt6dbus6 libxcb1 libicu polkitd; do
  grep -q "$needed" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
# Qt draws the SVG app icons through plugins no shared library of the program names: on this
# system, some alternative of Depends must be the package holding them, at the version installed.
svg_plugin=$(find /usr/lib -path '*/qt6/plugins/iconengines/libqsvgicon.so' -print -quit)
if [ -z "$svg_plugin" ]; then
  fail "Qt's SVG icon plugin is not installed here (the test bed lacks it)"
else
  svg_owner=$(dpkg-query -S "$svg_plugin" | cut -d: -f1)
  svg_version=$(dpkg-query -W -f='${Version}' "$svg_owner")
  brings_svg=no
  while read -r name op bound; do
    [ "$name" = "$svg_owner" ] || continue
    if [ -z "$op" ] || dpkg --compare-versions "$svg_version" "$op" "$bound"; then
      brings_svg=yes
    fi
  done < <(tr ',|' '\n\n' <<<"$depends" | sed -e 's/[()]/ /g' -e 's/:any//')
  [ "$brings_svg" = yes ] ||
    fail "Depends does not bring Qt's SVG plugins ($svg_owner $svg_version here): $depends"
fi

# Contents: the program and everything a desktop and polkit need, under /usr; no debug file.
contents=$(dpkg-deb --contents "$deb" | awk '{print $NF}')
for path in ./usr/bin/quellmar \
  ./usr/share/applications/io.quellmar.Quellmar.desktop \
  ./usr/share/metainfo/io.quellmar.Quellmar.metainfo.xml \
  ./usr/share/icons/hicolor/scalable/apps/io.quellmar.Quellmar.svg \
  ./usr/share/icons/hicolor/symbolic/apps/io.quellmar.Quellmar-symbolic.svg \
  ./usr/share/polkit-1/actions/io.quellmar.Quellmar.policy \
  ./usr/share/gnome-shell/extensions/quellmar@quellmar.io/extension.js \
  ./usr/share/gnome-shell/extensions/quellmar@quellmar.io/metadata.json \
  ./usr/share/man/man1/quellmar.1.gz \
  ./usr/share/doc/quellmar/copyright \
  ./usr/share/doc/quellmar/changelog.gz; do
  grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
done
grep -q '^\./usr/lib/debug' <<<"$contents" && fail "the package carries the debug file"

# lintian: no error or warning, and none of its hardening findings (those are only "info", so
# they are asked for).
lintian --fail-on error,warning --display-info --tag-display-limit 0 "$deb" \
  >"$work/lintian.log" 2>&1 || {
  cat "$work/lintian.log" >&2
  fail "lintian reports errors or warnings"
}
cat "$work/lintian.log"
grep -q 'hardening-' "$work/lintian.log" && fail "lintian finds the program not hardened"

# Installed-Size as Debian's tools count it: each file and link in whole KiB, any other entry
# (folders) 1 KiB, the top folder included; read from the archive's own listing.
expected_size=$(dpkg-deb --contents "$deb" | awk '
  { kib += ($1 ~ /^[-l]/) ? int(($3 + 1023) / 1024) + ($1 ~ /^l/ && $3 == 0) : 1 }
  END { print kib }')
[ "$(field Installed-Size)" = "$expected_size" ] ||
  fail "Installed-Size is $(field Installed-Size) KiB; the contents take $expected_size"

# Unpacked into a throwaway root: the program runs and its data validates.
root="$work/root"
dpkg-deb -x "$deb" "$root"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/quellmar" --version)
status=$?
[ "$status" = 0 ] && [ "$out" = "quellmar $version" ] ||
  fail "the installed quellmar --version exits $status and prints '$out'"
readelf -S "$root/usr/bin/quellmar" | grep -q '\.debug_info' && fail "the program is not stripped"
readelf -S "$root/usr/bin/quellmar" | grep -q '\.gnu_debuglink' ||
  fail "the program does not name its debug file"
debug="$work/out/quellmar_${version}_${arch}.debug"
[ -f "$debug" ] && readelf -S "$debug" 2>/dev/null | grep -q '\.debug_info' ||
  fail "no debug file with debug information beside the package"
desktop-file-validate "$root/usr/share/applications/io.quellmar.Quellmar.desktop" |
  grep -v '^.*: hint:' && fail "the desktop entry does not validate"
appstreamcli validate --no-net --pedantic \
  "$root/usr/share/metainfo/io.quellmar.Quellmar.metainfo.xml" >"$work/appstream.log" 2>&1 || {
  cat "$work/appstream.log" >&2
  fail "the AppStream data does not validate"
}
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/io.quellmar.Quellmar.metainfo.xml" ||
  fail "the AppStream data names no release $version"
zcat "$root/usr/share/man/man1/quellmar.1.gz" | grep -qF -- '\-\-background' ||
  fail "the manual page does not describe --background"

# The GNOME Shell extension: the package's Breaks names exactly the GNOME Shell versions outside
# those its metadata lists, its form is the one those versions load (ES module from 45), and it
# serves this system's GNOME Shell (the installed one, else the one apt offers), if there is one.
extension="$root/usr/share/gnome-shell/extensions/quellmar@quellmar.io"
shells=$(python3 -c 'import json, sys; print(*json.load(open(sys.argv[1]))["shell-version"])' \
  "$extension/metadata.json")
first=$(tr ' ' '\n' <<<"$shells" | sort -n | head -1)
last=$(tr ' ' '\n' <<<"$shells" | sort -n | tail -1)
breaks=$(field Breaks)
[ "$breaks" = "gnome-shell (<< $first), gnome-shell (>= $((last + 1)))" ] ||
  fail "Breaks is '$breaks' for an extension serving GNOME Shell $first to $last"
if grep -q '^export default class' "$extension/extension.js"; then
  [ "$first" -ge 45 ] || fail "the ES module form is listed for GNOME Shell $first to $last"
else
  [ "$last" -lt 45 ] || fail "the legacy form is listed for GNOME Shell $first to $last"
fi
target=$(dpkg-query -W -f='${Version}' gnome-shell 2>/dev/null)
[ -n "$target" ] || target=$(apt-cache policy gnome-shell 2>/dev/null |
  sed -n 's/^ *Candidate: *\([0-9].*\)/\1/p')
if [ -n "$target" ]; then
  # The relation as apt reads it: any clause that holds for this version breaks it.
  IFS=',' read -ra clauses <<<"$breaks"
  for clause in "${clauses[@]}"; do
    read -r op version <<<"$(sed 's/.*(\(..\) *\(.*\))/\1 \2/' <<<"$clause")"
    case "$op" in '<<') op=lt ;; '>=') op=ge ;; esac
    dpkg --compare-versions "$target" "$op" "$version" &&
      fail "the package breaks this system's gnome-shell $target ($clause)"
  done
fi

[ "$failures" = 0 ] || exit 1
echo "package: $deb checked"
