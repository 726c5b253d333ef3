#!/usr/bin/env bash
# Runs the shipped 32-bit program, the exact dist/Kelvrane.exe, under Wine:
# its 32-bit processes under qemu-i386 (user-mode emulation: these machines
# execute no 32-bit x86 code), the simulated USB UART and the 64-bit test
# programs natively, all in one fresh Wine prefix.
#
# Wine's 32-bit half (wine32:i386) would change what the machine's own
# /usr/bin/wine does for everyone, so it lives in a Debian chroot under
# build/win32-testbed/, made by the first run (a few minutes) and reused.
# Everything runs in a private mount and process namespace: its mounts are
# seen by no other process and go with it, and none of its processes
# outlives it. The one thing the machine as a whole sees is the binfmt_misc
# entry that hands i386 ELF programs to qemu-i386; it is removed when the run
# ends, pass or fail.
#
#   scripts/test-win32.sh    needs root, dist/ from scripts/release.sh and the
#                            64-bit test programs from scripts/build.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
self="$root/scripts/test-win32.sh"

base="$root/build/win32-testbed"   # the chroot, qemu and the run's prefix
rootfs="$base/rootfs"
qemu_dir="$base/qemu"
qemu="$qemu_dir/qemu-i386"
prefix="$base/prefix"
logs="$base/logs"
# What a complete chroot holds; a chroot made from another recipe is made anew.
recipe="bookworm minbase; wine wine64 wine32:i386 --no-install-recommends; qemu-i386 of qemu-user from bookworm-backports; 2"
complete_mark="$rootfs/.kelvrane-testbed"
# The chroot comes from the Debian mirror this machine's apt already uses
# (its first deb822 or one-line source of the main archive), unless
# KELVRANE_DEBIAN_MIRROR names another.
machine_debian_mirror() {
  local uri
  uri=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
        sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\/debian\)\/\{0,1\}$/\1/p' | head -n 1)
  [ -n "$uri" ] || uri=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
        sed -n 's/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\{0,1\}\([^[:space:]]*\/debian\)\/\{0,1\}[[:space:]].*$/\2/p' | head -n 1)
  echo "$uri"
}
mirror=${KELVRANE_DEBIAN_MIRROR:-$(machine_debian_mirror)}

# Inside the chroot: the 64-bit loader and server. /usr/bin/wine there starts
# the 32-bit loader first, which would register services as WoW64 and load
# the 64-bit driver into a 32-bit host; wine64 hands 32-bit programs on to
# the 32-bit loader (/usr/lib/wine/wine) by itself.
wine64=/usr/lib/wine/wine64
wineserver64=/usr/lib/wine/wineserver64

# The shipped files this run checks, each with its SHA-256 in dist/NAME.sha256.
shipped=(Kelvrane.exe Kelvrane.com)

say() { echo "win32: $*"; }
fail() {
  echo "win32: FAIL: $*" >&2
  exit 1
}

windows_path() { echo "Z:${1//\//\\}"; }

. "$root/scripts/safe-rm.sh"
mounts_under() { kelvrane_mounts_under "$1"; }
safe_rm() { kelvrane_safe_rm "$1" || fail "not deleting $1"; }

# ---------------------------------------------------------------------------
# Inside the private namespaces: mounting the chroot's file systems.

unmount_all() {
  local point
  for point in $(mounts_under "$rootfs"); do
    umount "$point" 2>/dev/null || umount -l "$point" 2>/dev/null || true
  done
  if [ -n "$(mounts_under "$rootfs")" ]; then
    echo "win32: could not unmount: $(mounts_under "$rootfs" | tr '\n' ' ')" >&2
    return 1
  fi
}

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

in_chroot() {
  chroot "$rootfs" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}

# Phase "make": debootstrap and packages, in the namespaces.
make_chroot() {
  trap 'unmount_all' EXIT
  mkdir -p "$rootfs"
  [ -n "$mirror" ] ||
    fail "no Debian mirror found in this machine's apt sources to make the chroot from: set KELVRANE_DEBIAN_MIRROR"
  say "making the chroot: debootstrap --variant=minbase bookworm (log: $logs/debootstrap.log)"
  debootstrap --variant=minbase bookworm "$rootfs" "$mirror" >"$logs/debootstrap.log" 2>&1 ||
    { tail -n 20 "$logs/debootstrap.log" >&2; fail "debootstrap failed (see $logs/debootstrap.log)"; }
  unmount_all   # whatever debootstrap left mounted
  mount_chroot
  say "installing wine, wine64 and wine32:i386 in the chroot (log: $logs/packages.log)"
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
  local deb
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
  unmount_all
  echo "$recipe" >"$complete_mark"
}

# Phase "run": mounts, then the steps inside the chroot.
run_in_chroot() {
  trap 'unmount_all' EXIT
  mount_chroot
  in_chroot bash "$self" --steps
}

# ---------------------------------------------------------------------------
# Inside the chroot: the prefix, the simulated device and the checks.

steps() {
  export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  export WINELOADER=$wine64 WINESERVER=$wineserver64
  export KELVRANE_WINE=$wine64 KELVRANE_WINESERVER=$wineserver64
  . "$root/scripts/wine-prefix.sh"
  trap 'kelvrane_prefix_stop "$prefix"' EXIT

  # Before any Wine: an i386 ELF program must run at all.
  /usr/lib/wine/wine --version >"$logs/wine32-version.txt" 2>&1 ||
    fail "the chroot's 32-bit Wine loader (an i386 ELF program) does not run: $(head -c 300 "$logs/wine32-version.txt"); is the binfmt_misc entry for qemu-i386 in place?"

  local started=$SECONDS
  kelvrane_prefix_init "$prefix" headless || fail "wineboot of the prefix failed (see $prefix.log)"
  "$root/scripts/sim.sh" install >"$logs/sim-install.log" 2>&1 ||
    { cat "$logs/sim-install.log" >&2; fail "the simulated USB UART driver did not start"; }
  say "prefix and simulated USB UART ready in $((SECONDS - started)) s"

  # What runs against each shipped file.
  local file exe
  for file in "${shipped[@]}"; do
    exe="$root/dist/$file"
    started=$SECONDS
    case "$file" in
      Kelvrane.exe)
        check_command_line "$exe"
        # cli_test also runs the console twin beside it, dist/Kelvrane.com,
        # against it and at Wine's cmd prompt in dist/ (ConsoleTwinTest).
        run_gtests "$exe" cli_test "*"
        run_gtests "$exe" dialog_test "*"
        ;;
      Kelvrane.com)
        check_command_line "$exe"
        ;;
      *) fail "no checks are defined for dist/$file" ;;
    esac
    say "$file: all checks passed in $((SECONDS - started)) s"
  done
}

# Runs a shipped program with arguments; its output in $logs/NAME.out/.err.
run_shipped() {
  local exe=$1 name=$2
  shift 2
  local rc=0
  timeout 120 "$wine64" "$exe" "$@" >"$logs/$name.out" 2>"$logs/$name.err" || rc=$?
  tr -d '\r' <"$logs/$name.out" >"$logs/$name.txt"
  return $rc
}

# The register requests a port received, one "CODE bytes" a line.
register_requests() {
  "$root/scripts/sim.sh" log "$1" >"$logs/$1.log" 2>&1 || fail "sim.sh log $1 failed: $(cat "$logs/$1.log")"
  tr -d '\r' <"$logs/$1.log" | grep -E 'REG_(READ|WRITE)_(BLOCK|WIDE)' || true
}

# The command line of a shipped program: /list first, which shows whether
# the 32-bit program runs at all, then /reset COM5 with exactly the probe,
# the four writes and the read of the pin, each answered with success.
check_command_line() {
  local exe=$1 rc=0
  local name
  name=$(basename "$exe")
  "$root/scripts/sim.sh" add COM5 >/dev/null

  run_shipped "$exe" list /list || rc=$?
  if [ $rc -ne 0 ] || ! grep -qx COM5 "$logs/list.txt"; then
    echo "--- output of $name /list (exit code $rc):" >&2
    cat "$logs/list.txt" "$logs/list.err" >&2
    if [ $rc -eq 126 ] || [ $rc -eq 53 ] || grep -qi 'bad exe format\|exec format\|not supported on this system' "$logs/list.err"; then
      fail "the 32-bit $name did not start under Wine (exit code $rc): the 32-bit loader or its emulation failed"
    fi
    fail "the 32-bit $name /list did not list COM5 with exit code 0 (exit code $rc)"
  fi
  say "$name /list: exit code 0, lists $(tr '\n' ' ' <"$logs/list.txt")"

  "$root/scripts/sim.sh" clear COM5 >/dev/null
  rc=0
  run_shipped "$exe" reset /reset COM5 || rc=$?
  [ $rc -eq 0 ] || { cat "$logs/reset.txt" "$logs/reset.err" >&2; fail "$name /reset COM5 ended with exit code $rc"; }
  local seen expected succeeded
  seen=$(register_requests COM5 | sed -E 's/^.*(REG_[A-Z_]+).*in:? *([0-9A-Fa-f ]{17}).*$/\1 \2/')
  succeeded=$(register_requests COM5 | grep -c -- '-> STATUS_SUCCESS' || true)
  expected="REG_READ_BLOCK 10 00 00 00 01 00
REG_WRITE_BLOCK 1B 00 2C 00 00 00
REG_WRITE_BLOCK 1D 00 04 00 00 00
REG_WRITE_BLOCK 1E 00 04 00 00 00
REG_WRITE_BLOCK 1D 00 04 00 00 00
REG_READ_BLOCK 1F 00 00 00 00 00"
  if [ "$seen" != "$expected" ] || [ "$succeeded" -ne 6 ]; then
    echo "--- expected register requests:" >&2; echo "$expected" >&2
    echo "--- the device's log of COM5:" >&2; cat "$logs/COM5.log" >&2
    fail "$name /reset COM5 did not send exactly the expected register requests"
  fi
  say "$name /reset COM5: exit code 0, the device logged the probe, the four writes and the pin read"
  "$root/scripts/sim.sh" remove COM5 >/dev/null
}

# Runs one 64-bit test program with KELVRANE_EXE naming the shipped file. Its
# XML report must show that ProgramUnderTest ran that very file as an x86
# program (a WOW64 process): the proof the tests drove the 32-bit build.
run_gtests() {
  local exe=$1 program=$2 filter=$3 rc=0
  local log="$logs/$program.log" xml="$logs/$program.xml"
  local test_exe
  test_exe=$(find "$root/build/win64/tests" -name "$program.exe" | head -n 1)
  [ -n "$test_exe" ] || fail "no $program.exe under build/win64/tests: run scripts/build.sh"
  KELVRANE_EXE=$(windows_path "$exe") timeout 1200 "$wine64" "$test_exe" \
    --gtest_filter="ProgramUnderTest.*:$filter" --gtest_output="xml:$(windows_path "$xml")" \
    >"$log" 2>&1 || rc=$?
  tr -d '\r' <"$log" >"$log.txt"
  local summary
  summary=$(grep -E '^\[  (PASSED|FAILED)  \]' "$log.txt" | tr '\n' ' ')
  if [ $rc -ne 0 ] || ! grep -q '^\[  PASSED  \]' "$log.txt"; then
    grep -E '^\[ *(FAILED) *\]|Failure|Expected|Which is|actual|error' "$log.txt" | tail -n 60 >&2 || true
    fail "$program against $(basename "$exe") failed (exit code $rc): $summary(whole log: $log.txt)"
  fi
  local program_seen machine_seen
  program_seen=$(grep -o 'name="program" value="[^"]*"' "$xml" 2>/dev/null | head -n 1 | sed 's/.*value="//; s/"$//')
  machine_seen=$(grep -o 'name="machine" value="[^"]*"' "$xml" 2>/dev/null | head -n 1 | sed 's/.*value="//; s/"$//')
  [ "$program_seen" = "$(windows_path "$exe")" ] && [ "$machine_seen" = x86 ] ||
    fail "$program did not drive the shipped $(basename "$exe") as an x86 program (its report names \"$program_seen\", machine \"$machine_seen\")"
  say "$program against $(basename "$exe") (x86, a WOW64 process): $summary"
}

# ---------------------------------------------------------------------------
# On the machine: checks, the chroot, the binfmt_misc entry, the run.

binfmt=/proc/sys/fs/binfmt_misc
entry_name="kelvrane-i386-$$"
mounted_binfmt=no
ns_pid=

# Runs a phase of this script in new mount and process namespaces. Killing
# unshare kills the namespace's first process (--kill-child), and with it
# every process of the namespace; its mounts go with the last of them.
in_namespaces() {
  unshare --mount --pid --fork --kill-child=SIGKILL --mount-proc --propagation private \
    bash "$self" "$1" &
  ns_pid=$!
  local rc=0
  wait "$ns_pid" || rc=$?
  ns_pid=
  return $rc
}

# On every way out: a phase still running is ended (a failure, Ctrl-C, a
# kill), then the binfmt_misc entry goes.
cleanup() {
  if [ -n "$ns_pid" ]; then
    kill -KILL "$ns_pid" 2>/dev/null || true
    wait "$ns_pid" 2>/dev/null || true
  fi
  remove_binfmt
}

remove_binfmt() {
  if [ -e "$binfmt/$entry_name" ]; then
    echo -1 >"$binfmt/$entry_name" || echo "win32: could not remove $binfmt/$entry_name" >&2
  fi
  if [ "$mounted_binfmt" = yes ]; then
    # Only when nothing else is registered: unmounting drops every entry.
    if [ -z "$(ls "$binfmt" | grep -vx 'register\|status')" ]; then
      umount "$binfmt" || true
    fi
  fi
}

# Entries left by runs that were killed outright (their process is gone).
remove_stale_binfmt() {
  local stale pid
  for stale in "$binfmt"/kelvrane-i386-*; do
    [ -e "$stale" ] || continue
    pid=${stale##*-}
    if ! kill -0 "$pid" 2>/dev/null; then
      echo -1 >"$stale" && say "removed the stale binfmt_misc entry $(basename "$stale")"
    fi
  done
}

register_binfmt() {
  if ! mountpoint -q "$binfmt"; then
    mount -t binfmt_misc binfmt_misc "$binfmt" || fail "cannot mount binfmt_misc at $binfmt"
    mounted_binfmt=yes
  fi
  remove_stale_binfmt
  # i386 ELF executables only; F opens qemu-i386 now, so it also serves
  # programs inside the chroot, where its path does not exist.
  local magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  local mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  printf '%s' ":$entry_name:M::$magic:$mask:$qemu:F" >"$binfmt/register" ||
    fail "cannot register $entry_name with binfmt_misc"
}

main() {
  [ "$(id -u)" -eq 0 ] ||
    fail "running the 32-bit build needs root (a chroot, mounts and a binfmt_misc entry for qemu-i386); run as root"
  . "$root/scripts/deps.sh"
  kelvrane_need_packages "${KELVRANE_WIN32_PACKAGES[@]}"

  local file
  for file in "${shipped[@]}"; do
    [ -f "$root/dist/$file" ] || fail "no dist/$file: run scripts/release.sh first"
    [ -f "$root/dist/$file.sha256" ] || fail "no dist/$file.sha256: run scripts/release.sh first"
    (cd "$root/dist" && sha256sum --quiet -c "$file.sha256" >/dev/null 2>&1) ||
      fail "dist/$file does not match dist/$file.sha256: not the file the release made"
    say "dist/$file matches its SHA-256 $(cut -d' ' -f1 "$root/dist/$file.sha256")"
  done
  [ -f "$root/build/win64/sim/kelvsim.sys" ] || fail "no 64-bit build in build/win64: run scripts/build.sh first"

  mkdir -p "$base"
  exec 9>"$base/lock"
  flock -n 9 || fail "another run of scripts/test-win32.sh uses $base"
  safe_rm "$logs"
  mkdir -p "$logs"

  trap cleanup EXIT
  trap 'echo "win32: interrupted" >&2; exit 130' INT
  trap 'echo "win32: terminated" >&2; exit 143' TERM
  local started=$SECONDS
  if [ "$(cat "$complete_mark" 2>/dev/null)" != "$recipe" ]; then
    safe_rm "$rootfs"
    in_namespaces --make
    say "chroot made in $((SECONDS - started)) s"
  else
    say "reusing the chroot in $rootfs"
  fi
  local version
  version=$("$qemu" --version 2>/dev/null | head -n 1) || fail "$qemu does not run"
  # qemu 7.2 needs a minute or more for each 32-bit process to start.
  [[ "$version" =~ version\ ([0-9]+)\. ]] && [ "${BASH_REMATCH[1]}" -ge 8 ] ||
    fail "$qemu is too old or unknown ($version): qemu-user 8 or newer is needed"

  register_binfmt
  say "i386 ELF programs go to $version (binfmt_misc entry $entry_name, removed at the end)"

  safe_rm "$prefix"
  local run_started=$SECONDS rc=0
  in_namespaces --run || rc=$?
  [ -z "$(mounts_under "$rootfs")" ] || fail "mounts were left below $rootfs"
  if [ $rc -ne 0 ]; then
    echo "win32: FAILED: the shipped 32-bit ${shipped[*]} did not pass under Wine and qemu-i386 (logs: $logs)" >&2
    exit $rc
  fi
  echo "win32: PASSED: the shipped 32-bit ${shipped[*]} ran under Wine and qemu-i386; the 32-bit run took $((SECONDS - run_started)) s ($((SECONDS - started)) s in all)"
}

case "${1:-}" in
  "") main ;;
  --make) make_chroot ;;
  --run) run_in_chroot ;;
  --steps) steps ;;
  *) echo "usage: $0" >&2; exit 2 ;;
esac
