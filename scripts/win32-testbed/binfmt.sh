#!/usr/bin/env bash
# Sourced: the binfmt_misc entry that hands i386 ELF programs to qemu-i386.
# Entries are machine-wide (binfmt_misc keeps them while any mount of it
# exists), so each belongs to the run that holds its test bed's lock, found
# from the entry's interpreter ($base/qemu/qemu-i386 -> $base/lock); an entry
# is stale only when that lock can be taken. Mounts binfmt_misc only in the
# caller's namespace, which must be a private one. Needs common.sh.
binfmt=/proc/sys/fs/binfmt_misc

# Judged by its register file: a mount that mountinfo lists may lie under a
# newer /proc (unshare --mount-proc).
binfmt_mount() {
  [ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt" ||
    fail "cannot mount binfmt_misc at $binfmt"
}

# A name no other run on the machine has, whatever PID namespace it is in.
binfmt_new_name() {
  echo "kelvrane-i386-$(od -An -N4 -tx1 /dev/urandom | tr -d ' \n')"
}

binfmt_register() {
  case "$qemu" in *:* | *$'\n'*) fail "binfmt_misc cannot name an interpreter whose path holds a colon or a newline: $qemu" ;; esac
  # i386 ELF executables only; F opens qemu-i386 now, so it also serves
  # programs inside the chroot, where its path does not exist.
  local magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  local mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  printf '%s' ":$1:M::$magic:$mask:$qemu:F" >"$binfmt/register" ||
    fail "cannot register $1 with binfmt_misc"
}

binfmt_remove() {
  [ ! -e "$binfmt/$1" ] || echo -1 >"$binfmt/$1" || echo "win32: could not remove $binfmt/$1" >&2
}

# binfmt_remove_stale OWN_LOCK: removes every kelvrane entry whose owner's
# lock is free, or is OWN_LOCK (held by the caller, so that run is over).
binfmt_remove_stale() {
  local entry interpreter owner
  for entry in "$binfmt"/kelvrane-i386-*; do
    [ -e "$entry" ] || continue
    interpreter=$(sed -n 's/^interpreter //p' "$entry")
    owner=
    case "$interpreter" in */qemu/qemu-i386) owner=${interpreter%/qemu/qemu-i386}/lock ;; esac
    if [ -z "$owner" ] || [ ! -f "$owner" ]; then
      say "left $(basename "$entry") alone: no lock of its owner to judge it by (interpreter $interpreter)"
    elif [ "$owner" -ef "$1" ] || flock -n "$owner" true; then
      binfmt_remove "$(basename "$entry")" && say "removed the stale binfmt_misc entry $(basename "$entry")"
    fi
  done
}
