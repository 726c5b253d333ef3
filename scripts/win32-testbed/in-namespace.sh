#!/usr/bin/env bash
# The run, as the first process of its private mount and PID namespaces
# (scripts/test-win32.sh starts it with unshare): every mount it makes is
# seen by no other process and goes with the namespace, however the run
# ends. Mounts binfmt_misc, removes stale entries, makes the chroot when it
# is missing, registers this run's entry ($KELVRANE_BINFMT_ENTRY), mounts
# the chroot's file systems and runs SCRIPT of this folder inside it.
#   in-namespace.sh SCRIPT [ARG...]
# KELVRANE_WIN32_HOLD=FILE (for tests): once all is mounted and registered,
# touch FILE and wait there for up to 5 minutes.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/win32-testbed/common.sh"
. "$here/chroot.sh"
. "$here/binfmt.sh"
entry_name=$KELVRANE_BINFMT_ENTRY

trap 'binfmt_remove "$entry_name"; unmount_chroot' EXIT
trap 'echo "win32: interrupted" >&2; exit 130' INT
trap 'echo "win32: terminated" >&2; exit 143' TERM
binfmt_mount
binfmt_remove_stale "$lock"

if [ "$(cat "$complete_mark" 2>/dev/null)" != "$recipe" ]; then
  started=$SECONDS
  "$here/make-chroot.sh"
  say "chroot made in $((SECONDS - started)) s"
else
  say "reusing the chroot in $rootfs"
fi
version=$("$qemu" --version 2>/dev/null | head -n 1) || fail "$qemu does not run"
# qemu 7.2 needs a minute or more for each 32-bit process to start.
[[ "$version" =~ version\ ([0-9]+)\. ]] && [ "${BASH_REMATCH[1]}" -ge 8 ] ||
  fail "$qemu is too old or unknown ($version): qemu-user 8 or newer is needed"

binfmt_register "$entry_name"
say "i386 ELF programs go to $version (binfmt_misc entry $entry_name, removed at the end)"
safe_rm "$prefix"
mount_chroot
if [ -n "${KELVRANE_WIN32_HOLD:-}" ]; then
  touch "$KELVRANE_WIN32_HOLD"
  sleep 300
fi
in_chroot bash "$here/$1" "${@:2}"
