#!/usr/bin/env bash
# Makes the chroot with 32-bit Wine and takes qemu-i386 out of qemu-user:
# debootstrap, then the packages, from the Debian mirror this machine's apt
# already uses (its first deb822 or one-line source of the main archive)
# unless KELVRANE_DEBIAN_MIRROR names another. Runs inside the run's private
# mount namespace (in-namespace.sh); writes the recipe mark when complete.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/win32-testbed/common.sh"
. "$here/chroot.sh"
. "$root/scripts/debian-mirror.sh"

mirror=${KELVRANE_DEBIAN_MIRROR:-$(kelvrane_debian_mirror)}
[ -n "$mirror" ] ||
  fail "no Debian mirror found in this machine's apt sources to make the chroot from: set KELVRANE_DEBIAN_MIRROR"

# debootstrap splits its target's path at blanks in places, so it works
# through a bind mount at a plain path; the mount is this namespace's only.
target=$rootfs
plain=
release_plain() {
  [ -n "$plain" ] || return 0
  umount "$plain" 2>/dev/null || umount -l "$plain" 2>/dev/null || true
  rmdir "$plain" 2>/dev/null || true
}
trap 'release_plain; unmount_chroot' EXIT
safe_rm "$rootfs"
mkdir -p "$rootfs"
if [[ "$rootfs" == *[[:space:]]* ]]; then
  plain=$(mktemp -d /tmp/kelvrane-rootfs.XXXXXX)
  mount --bind "$rootfs" "$plain"
  target=$plain
fi
say "making the chroot: debootstrap --variant=minbase bookworm (about 3 minutes; log: $logs/debootstrap.log)"
debootstrap --variant=minbase bookworm "$target" "$mirror" >"$logs/debootstrap.log" 2>&1 ||
  { tail -n 20 "$logs/debootstrap.log" >&2; fail "debootstrap failed (see $logs/debootstrap.log)"; }
release_plain
plain=
unmount_chroot   # whatever debootstrap left mounted
mount_chroot
say "installing wine, wine64 and wine32:i386 in the chroot (about 2 minutes; log: $logs/packages.log)"
{
  in_chroot dpkg --add-architecture i386 &&
    echo "deb $mirror bookworm-backports main" >"$rootfs/etc/apt/sources.list.d/backports.list" &&
    echo 'Acquire::Retries "3";' >"$rootfs/etc/apt/apt.conf.d/80retries" &&
    in_chroot apt-get update -q &&
    in_chroot apt-get install -y -q --no-install-recommends wine wine64 wine32:i386 &&
    in_chroot apt-get clean &&
    mkdir -p "$rootfs/var/tmp/qemu" &&
    in_chroot sh -c 'cd /var/tmp/qemu && apt-get download -q -t bookworm-backports qemu-user'
} >"$logs/packages.log" 2>&1 ||
  { tail -n 20 "$logs/packages.log" >&2; fail "installing the packages in the chroot failed (see $logs/packages.log)"; }

deb=$(ls "$rootfs"/var/tmp/qemu/qemu-user_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "apt-get download qemu-user from bookworm-backports gave no package"
# Only qemu-i386 (a static program) is needed of the package's 360 MB.
safe_rm "$qemu_dir"
dpkg-deb -x "$deb" "$rootfs/var/tmp/qemu/unpacked"
[ -x "$rootfs/var/tmp/qemu/unpacked/usr/bin/qemu-i386" ] || fail "$(basename "$deb") holds no usr/bin/qemu-i386"
mkdir -p "$qemu_dir"
cp "$rootfs/var/tmp/qemu/unpacked/usr/bin/qemu-i386" "$qemu"
cp "$rootfs/var/tmp/qemu/unpacked/usr/share/doc/qemu-user/copyright" "$qemu_dir/copyright" 2>/dev/null || true
basename "$deb" >"$qemu_dir/package"
safe_rm "$rootfs/var/tmp/qemu"
# Nothing is installed later: the package lists (130 MB) need not stay.
safe_rm "$rootfs/var/lib/apt/lists"
mkdir -p "$rootfs/var/lib/apt/lists/partial"
unmount_chroot
echo "$recipe" >"$complete_mark"
