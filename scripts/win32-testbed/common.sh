#!/usr/bin/env bash
# Sourced by every part of the 32-bit test bed (scripts/test-win32.sh and
# this folder): where things are, what a complete chroot holds, and how the
# parts speak. Needs $root, the worktree.
base="$root/build/win32-testbed"   # the chroot, qemu, the run's prefix and logs
rootfs="$base/rootfs"
qemu_dir="$base/qemu"
qemu="$qemu_dir/qemu-i386"
prefix="$base/prefix"
logs="$base/logs"
timings="$base/timings"   # how long each check took last time
# Held by a run from start to end: the owner of its binfmt_misc entry
# (binfmt.sh finds it from the entry's interpreter, $base/qemu/qemu-i386).
lock="$base/lock"
here="$root/scripts/win32-testbed"

# What a complete chroot holds; a chroot made from another recipe is made anew.
recipe="bookworm minbase; wine wine64 wine32:i386 --no-install-recommends; qemu-i386 of qemu-user from bookworm-backports; 2"
complete_mark="$rootfs/.kelvrane-testbed"

# Inside the chroot: the 64-bit loader and server. /usr/bin/wine there starts
# the 32-bit loader first, which would register services as WoW64 and load
# the 64-bit driver into a 32-bit host; wine64 hands 32-bit programs on to
# the 32-bit loader (/usr/lib/wine/wine) by itself.
wine64=/usr/lib/wine/wine64
wineserver64=/usr/lib/wine/wineserver64

# The shipped files the run checks, each with its SHA-256 in dist/NAME.sha256;
# KELVRANE_DIST_DIR names another release folder inside the worktree (the
# chroot sees only the worktree).
shipped=(Kelvrane.exe Kelvrane.com)
dist=${KELVRANE_DIST_DIR:-$root/dist}

say() { echo "win32: $*"; }
# KELVRANE_FAILED_LIST=FILE (scripts/test.sh): each failure is also added to
# FILE, one line each, for the run's closing summary.
fail() {
  echo "win32: FAIL: $*" >&2
  [ -z "${KELVRANE_FAILED_LIST:-}" ] || echo "$*" >>"$KELVRANE_FAILED_LIST" 2>/dev/null || true
  exit 1
}

windows_path() { echo "Z:${1//\//\\}"; }

. "$root/scripts/safe-rm.sh"
safe_rm() { kelvrane_safe_rm "$1" || fail "not deleting $1"; }
