#!/usr/bin/env bash
# Removes a run's binfmt_misc entry once the run is over, however it ended:
# scripts/test-win32.sh starts it in a session of its own, so a kill of the
# whole run does not reach it. It waits (at most 3 hours) until the run's
# lock comes free, then removes the entry if it is still registered.
#   guardian.sh ENTRY_NAME
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/win32-testbed/common.sh"
name=$1
if ! flock -w 10800 "$lock" unshare --mount --propagation private -- \
       bash -c 'root=$1; . "$root/scripts/win32-testbed/common.sh" && . "$here/binfmt.sh" &&
                binfmt_mount && binfmt_remove "$2"' _ "$root" "$name"; then
  echo "win32 guardian: $name was not removed (the run's lock stayed held for 3 hours, or binfmt_misc failed); the next run removes it"
fi
