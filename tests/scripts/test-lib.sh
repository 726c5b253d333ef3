#!/usr/bin/env bash
# Sourced by the script tests. kelvrane_test_start "$@" re-runs the test as
# root in a private mount namespace of its own, so a mount it makes goes with
# it however it ends, and gives it $tmp: a fresh folder whose name holds a
# blank, unmounted and removed on every way out. check and the end line count
# failures.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$root/scripts/safe-rm.sh"
failures=0

kelvrane_test_start() {
  [ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root (mounts)"; exit 77; }
  if [ -z "${KELVRANE_TEST_PRIVATE:-}" ]; then
    KELVRANE_TEST_PRIVATE=1 exec unshare --mount --propagation private -- bash "$0" "$@"
  fi
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/kelvrane script test.XXXXXX")
  trap kelvrane_test_clean EXIT
}

kelvrane_test_clean() {
  kelvrane_unmount_under "$tmp" && kelvrane_safe_rm "$tmp"
}

# check DESCRIPTION COMMAND...: runs the command, counts a failure when it fails.
check() {
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}

kelvrane_test_end() {
  [ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
  echo "all checks passed"
}
