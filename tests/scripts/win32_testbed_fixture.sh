#!/usr/bin/env bash
# Sourced by win32_testbed_test.sh: copies of the test bed's scripts with
# stand-ins for what the held run never uses, binfmt_misc entries of other
# runs, and waits. Fixture entries match a file name extension, never an
# i386 program, so they hand nothing on while they exist. What it makes is
# removed on every way out.
binfmt=/proc/sys/fs/binfmt_misc
fixture_entries=()
holder=
trap 'fixture_clean; kelvrane_test_clean' EXIT

fixture_clean() {
  local entry
  for entry in "${fixture_entries[@]}"; do
    [ ! -e "$binfmt/$entry" ] || echo -1 >"$binfmt/$entry"
  done
  # unshare --fork ignores SIGTERM; its child goes with it (--kill-child).
  [ -z "$holder" ] || { kill -KILL "$holder"; wait "$holder"; } 2>/dev/null
}

binfmt_mount() { mountpoint -q "$binfmt" || mount -t binfmt_misc binfmt_misc "$binfmt"; }

# make_copy DIR: the scripts, a dist/ and build/ that pass the run's checks,
# a chroot marked complete (empty: the held run never enters it) and
# qemu-i386: this worktree's when its test bed has one (an i386 program
# started elsewhere meanwhile still runs), else a stand-in.
make_copy() {
  copy=$1
  mkdir -p "$copy/scripts" "$copy/dist" "$copy/build/win64/sim"
  cp -r "$root/scripts/." "$copy/scripts/"
  local file
  for file in Kelvrane.exe Kelvrane.com; do
    echo stand-in >"$copy/dist/$file"
    (cd "$copy/dist" && sha256sum "$file" >"$file.sha256")
  done
  : >"$copy/build/win64/sim/kelvsim.sys"
  local testbed="$copy/build/win32-testbed"
  mkdir -p "$testbed/rootfs/"{proc,sys,dev,tmp} "$testbed/qemu"
  (root=$copy && . "$root/scripts/win32-testbed/common.sh" && echo "$recipe" >"$complete_mark")
  make_qemu "$testbed/qemu/qemu-i386"
}

make_qemu() {
  if [ -x "$root/build/win32-testbed/qemu/qemu-i386" ]; then
    cp "$root/build/win32-testbed/qemu/qemu-i386" "$1"
  else
    printf '#!/bin/sh\necho "qemu-i386 version 10.0.0 (stand-in)"\n' >"$1"
    chmod +x "$1"
  fi
}

# make_owner TESTBED: the lock and interpreter of another run's test bed.
make_owner() {
  mkdir -p "$1/qemu"
  : >"$1/lock"
  printf '#!/bin/sh\n' >"$1/qemu/qemu-i386"
  chmod +x "$1/qemu/qemu-i386"
}

# hold_lock FILE: a process in a PID namespace of its own holds FILE's lock.
hold_lock() {
  unshare --pid --fork --kill-child flock "$1" sleep 600 &
  holder=$!
  wait_for 30 lock_taken "$1" || { echo "the lock holder did not start"; exit 1; }
}
lock_taken() { ! flock -n "$1" true; }

pid_not_alive_here() {
  local pid=4000000
  while kill -0 "$pid" 2>/dev/null; do pid=$((pid + 1)); done
  echo "$pid"
}

register_fixture() {
  printf '%s' ":$1:E::kelvrane-fixture::$2/qemu/qemu-i386:F" >"$binfmt/register"
  fixture_entries+=("$1")
}
entry_exists() { [ -n "$1" ] && [ -e "$binfmt/$1" ]; }
entry_gone() { [ -n "$1" ] && [ ! -e "$binfmt/$1" ]; }

# wait_for SECONDS COMMAND...: until the command succeeds, at most SECONDS.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

held_or_ended() { [ -e "$1" ] || ! kill -0 "$2" 2>/dev/null; }

# mounted_in_run GROUP POINT: POINT is mounted in the namespace of a
# process of process group GROUP. Its mountinfo is read from here: entering
# its namespace (nsenter) would land, inside a chroot or a container, at
# the namespace's real root, where this checkout may not exist. The paths
# there are relative to that process's root, which is ours until the run
# enters its own chroot.
mounted_in_run() {
  local stat pid
  for stat in /proc/[0-9]*/stat; do
    pid=${stat#/proc/}; pid=${pid%/stat}
    [ "$(awk '{ print $5 }' "$stat" 2>/dev/null)" = "$1" ] || continue
    [ "/proc/$pid/root" -ef / ] || continue
    [ -n "$(kelvrane_mounts_text "$2" "/proc/$pid/mountinfo" 2>/dev/null)" ] && return 0
  done
  return 1
}

# No process has DIR in its command line.
no_process_under() {
  local cmdline
  for cmdline in /proc/[0-9]*/cmdline; do
    2>/dev/null tr '\0' '\n' <"$cmdline" | grep -qF "$1" && return 1
  done
  return 0
}

# make_plain_chroot DIR: bash and the few programs the run uses before it
# makes a namespace, with their libraries, and the scripts in /kelvrane.
make_plain_chroot() {
  local dir=$1 program lib
  mkdir -p "$dir/kelvrane"
  cp -r "$copy/scripts" "$copy/dist" "$copy/build" "$dir/kelvrane/"
  for program in bash dirname id unshare cat; do
    program=$(command -v "$program")
    mkdir -p "$dir/bin"
    cp "$program" "$dir/bin/"
    for lib in $(ldd "$program" | grep -o '/[^ ]*'); do
      mkdir -p "$dir$(dirname "$lib")"
      cp -n "$lib" "$dir$lib"
    done
  done
}
