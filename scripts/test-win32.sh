#!/usr/bin/env bash
# Runs the shipped 32-bit program, the exact dist/Kelvrane.exe and .com,
# under Wine: its 32-bit processes under qemu-i386 (user-mode emulation:
# these machines execute no 32-bit x86 code), the simulated USB UART and the
# 64-bit test programs natively, all in one fresh Wine prefix.
#
# Wine's 32-bit half (wine32:i386) would change what the machine's own
# /usr/bin/wine does for everyone, so it lives in a Debian chroot under
# build/win32-testbed/, made by the first run (about 5 minutes) and reused.
# The run happens in private mount and PID namespaces: its mounts are seen
# by no other process and go with it, however it ends, and none of its
# processes outlives it. The one thing the machine as a whole sees is the
# binfmt_misc entry that hands i386 ELF programs to qemu-i386; the run
# removes it when it ends, and a guardian in a session of its own removes it
# when the run was killed outright. The parts are in scripts/win32-testbed/.
#
#   scripts/test-win32.sh    needs root, dist/ from scripts/release.sh and the
#                            64-bit test programs from scripts/build.sh
#   KELVRANE_DIST_DIR=DIR    runs the release in DIR (inside the worktree) instead
#   KELVRANE_FAILED_LIST=FILE  adds each failure to FILE, one a line
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ -z "${KELVRANE_DIST_DIR:-}" ] || KELVRANE_DIST_DIR=$(realpath -m -- "$KELVRANE_DIST_DIR")
. "$root/scripts/environment.sh"
kelvrane_own_environment "$root"
. "$root/scripts/win32-testbed/common.sh"
. "$here/run.sh"
[ $# -eq 0 ] || { echo "usage: $0" >&2; exit 2; }

testbed_preflight
started=$SECONDS rc=0
testbed_run checks.sh || rc=$?
if [ $rc -ne 0 ]; then
  echo "win32: FAILED: the shipped 32-bit ${shipped[*]} did not pass under Wine and qemu-i386 (logs: $logs; its prefix is kept: $prefix)" >&2
  exit $rc
fi
# The next run makes its prefix afresh: this one's 1.3 GB need not stay.
safe_rm "$prefix"
echo "win32: PASSED: the shipped 32-bit ${shipped[*]} ran under Wine and qemu-i386 in $((SECONDS - started)) s"
