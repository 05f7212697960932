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
  while read -r name op version; do
    [ "$name" = "$svg_owner" ] || continue
    if [ -z "$op" ] || dpkg --compare-versions "$svg_version" "$op" "$version"; then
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

# lintian: no error-level finding (warnings are printed for the reader).
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || {
  cat "$work/lintian.log" >&2
  fail "lintian reports errors"
}
cat "$work/lintian.log"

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

[ "$failures" = 0 ] || exit 1
echo "package: $deb checked"
