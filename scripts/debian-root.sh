# shellcheck shell=bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the scripts that work in Debian roots made with debootstrap (test-debian13.sh,
# test-package-install.sh); sourced, not run. They run as root, with `src` naming the source
# folder.

# The Debian archive this host installs from: apt's own reading of its sources (sources.list and
# sources.list.d, either format), the site that serves the host's release itself.
mirror() {
  local codename
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  apt-get indextargets --format '$(SITE)' "Release: $codename" "Target-Of: deb" | head -n 1
}

# Makes debootstrap's minimal root of SUITE at BASE unless one is there; its log goes to LOG.
# The root is never changed afterwards: copies of it are.
make_base_root() {
  local suite=$1 base=$2 log=$3 site
  [ -x "$base/usr/bin/apt-get" ] && return 0
  site=$(mirror)
  [ -n "$site" ] || { echo "apt's configuration names no archive for this host's release" >&2; return 1; }
  echo "debootstrap $suite from $site" >&2
  rm -rf "$base.tmp"
  debootstrap --variant=minbase "$suite" "$base.tmp" "$site" >"$log" 2>&1 || {
    tail -n 20 "$log" >&2
    return 1
  }
  mv "$base.tmp" "$base"
}

# Runs a command inside ROOT with /proc, /sys, /dev, a fresh /tmp and /run, and the source and
# compiler cache (ccache_dir_for_root, when set) where the build expects them. Every step runs
# in private mount and PID namespaces: its mounts and processes end with it.
in_root() {
  local dir=$1
  shift
  cp /etc/resolv.conf "$dir/etc/resolv.conf"
  mkdir -p "$dir/src" "$dir/var/cache/ccache"
  unshare --mount --pid --fork --propagation private /bin/bash -euc '
    dir=$1; src=$2; ccache_dir=$3; shift 3
    # The root a mount point of its own, as / is on a booted system: a program that makes its
    # own mount namespace (unshare, bwrap) changes the propagation of / and fails otherwise.
    mount --bind "$dir" "$dir"
    mount -t proc proc "$dir/proc"
    mount --rbind /sys "$dir/sys"
    mount --rbind /dev "$dir/dev"
    mount -t tmpfs -o mode=1777 tmpfs "$dir/tmp"
    # What systemd-tmpfiles makes in every booted Debian'"'"'s /tmp: X servers put their sockets there.
    mkdir -m 1777 "$dir/tmp/.X11-unix" "$dir/tmp/.ICE-unix"
    mount -t tmpfs -o mode=755 tmpfs "$dir/run"
    mount --bind "$src" "$dir/src"
    mount -o remount,bind,ro "$dir/src"
    [ -z "$ccache_dir" ] || mount --bind "$ccache_dir" "$dir/var/cache/ccache"
    exec chroot "$dir" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      CCACHE_DIR=/var/cache/ccache CCACHE_MAXSIZE=5G DEBIAN_FRONTEND=noninteractive "$@"
  ' in_root "$dir" "${src:?}" "${ccache_dir_for_root:-}" "$@"
}
