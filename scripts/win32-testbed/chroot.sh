#!/usr/bin/env bash
# Sourced inside the run's private mount namespace: the chroot's file
# systems, and running a command in it. Needs common.sh.

# /dev is a small tmpfs with the few nodes Wine and apt use, not the host's
# /dev: nothing deleted in the chroot can reach a host device.
mount_chroot() {
  mount -t proc proc "$rootfs/proc"
  mount -t sysfs -o ro,nosuid,nodev,noexec sysfs "$rootfs/sys"
  mount -t tmpfs -o mode=755,size=1m,nosuid,noexec tmpfs "$rootfs/dev"
  local node
  for node in "null 1 3" "zero 1 5" "full 1 7" "random 1 8" "urandom 1 9" "tty 5 0"; do
    set -- $node
    mknod -m 666 "$rootfs/dev/$1" c "$2" "$3"
  done
  mkdir "$rootfs/dev/pts" "$rootfs/dev/shm"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$rootfs/dev/pts"
  ln -s pts/ptmx "$rootfs/dev/ptmx"
  mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$rootfs/dev/shm"
  ln -s /proc/self/fd "$rootfs/dev/fd"
  ln -s /proc/self/fd/0 "$rootfs/dev/stdin"
  ln -s /proc/self/fd/1 "$rootfs/dev/stdout"
  ln -s /proc/self/fd/2 "$rootfs/dev/stderr"
  mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$rootfs/tmp"
  # The worktree at its own path, so paths (and Wine's Z:) are the same inside.
  mkdir -p "$rootfs$root"
  mount --bind "$root" "$rootfs$root"
}

unmount_chroot() {
  kelvrane_unmount_under "$rootfs" >&2 || fail "could not unmount the chroot's file systems"
}

in_chroot() {
  local pass=(KELVRANE_DIST_DIR="$dist")
  [ -z "${KELVRANE_FAILED_LIST:-}" ] || pass+=(KELVRANE_FAILED_LIST="$KELVRANE_FAILED_LIST")
  chroot "$rootfs" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "${pass[@]}" "$@"
}
