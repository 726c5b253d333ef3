#!/usr/bin/env bash
# scripts/test-win32.sh, on a copy of the scripts in a folder with a blank,
# with a stand-in chroot and dist/ (nothing runs in them: the run is held
# once it has mounted and registered, KELVRANE_WIN32_HOLD):
# - an entry whose owner's lock is free is removed, one whose lock is held
#   (by a process in another PID namespace) is kept, whatever PIDs they name;
# - the run's mounts are in its own namespace only;
# - a SIGKILL of the run's whole process group leaves no process, no mount
#   and, through the guardian, no binfmt_misc entry, although binfmt_misc
#   stays mounted here (as on a machine that mounts it);
# - in a plain chroot (/ is no mount point) it says what to do in one line.
. "$(dirname "$0")/test-lib.sh"
kelvrane_test_start "$@"
. "$(dirname "$0")/win32_testbed_fixture.sh"

make_copy "$tmp/work tree"
binfmt_mount
other_live="$tmp/live run/build/win32-testbed"
other_dead="$tmp/dead run/build/win32-testbed"
make_owner "$other_live"
make_owner "$other_dead"
hold_lock "$other_live/lock"
# Entries are machine-wide: a tag of this run's own keeps its names apart
# from those of the same test running elsewhere on the machine.
tag=$(od -An -N4 -tx1 /dev/urandom | tr -d ' \n')
live_entry=kelvrane-i386-$(pid_not_alive_here)-$tag
dead_entry=kelvrane-i386-1-$tag   # PID 1 lives; its lock says the run is over
old_entry=kelvrane-i386-older-run-of-this-bed-$tag
register_fixture "$live_entry" "$other_live"
register_fixture "$dead_entry" "$other_dead"
register_fixture "$old_entry" "$copy/build/win32-testbed"

set -m   # the run in a process group of its own
KELVRANE_WIN32_HOLD="$tmp/held" "$copy/scripts/test-win32.sh" >"$tmp/run.log" 2>&1 &
run_group=$!
set +m
check "the run reaches its hold point" wait_for 120 held_or_ended "$tmp/held" "$run_group"
run_entry=$(sed -n 's/.*binfmt_misc entry \(kelvrane-i386-[0-9a-f]*\),.*/\1/p' "$tmp/run.log")
check "the run registered its entry" entry_exists "$run_entry"
check "an entry whose lock is held elsewhere is kept" entry_exists "$live_entry"
check "an entry whose lock is free is removed" entry_gone "$dead_entry"
check "an older entry of the same test bed is removed" entry_gone "$old_entry"
check "the run's namespace has the chroot mounted" mounted_in_run "$run_group" "$copy/build/win32-testbed/rootfs/proc"
check "nothing of it is mounted here" [ -z "$(kelvrane_mounts_text "$copy")" ]

# Reaped at once, with the shell's report of the kill: it is meant.
{ kill -KILL -- "-$run_group"; wait "$run_group"; } 2>/dev/null
check "after a SIGKILL of its group no process of the run is left" wait_for 60 no_process_under "$copy"
check "its binfmt_misc entry is removed" wait_for 60 entry_gone "$run_entry"
check "nothing is mounted here" [ -z "$(kelvrane_mounts_text "$copy")" ]

make_plain_chroot "$tmp/plain chroot"
plain_status=0
chroot "$tmp/plain chroot" /bin/bash /kelvrane/scripts/test-win32.sh >"$tmp/plain.log" 2>&1 || plain_status=$?
check "in a plain chroot the run fails" [ "$plain_status" -eq 1 ]
check "in a plain chroot it says what to do" grep -q 'bind-mount the chroot onto itself' "$tmp/plain.log"
# show_log TITLE FILE: a log under a line that says what it is.
show_log() {
  echo "--- $1 ($(basename "$2")):"
  cat "$2" 2>/dev/null || echo "(none)"
  echo "--- end of $(basename "$2")"
}
if [ "$failures" -gt 0 ]; then
  show_log "the held run of scripts/test-win32.sh, killed on purpose" "$tmp/run.log"
  show_log "its guardian, which removes the binfmt_misc entry" "$copy/build/win32-testbed/logs/guardian.log"
  show_log "the run in a plain chroot, which is meant to fail and say to bind-mount it" "$tmp/plain.log"
fi
kelvrane_test_end
