#!/usr/bin/env bash
# What dist/ promises: the programs carry no debug information, only the
# link to the debug file beside the build. scripts/release.sh refuses to
# publish a file that fails scripts/check-no-debug-info.sh; this shows the
# check passing the programs as they are built and failing what it must fail.
#   tests/release/no-debug-info-test.sh BUILD32_DIR BUILD64_DIR
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 BUILD32_DIR BUILD64_DIR" >&2; exit 2; }
build32=$1
build64=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
check="$root/scripts/check-no-debug-info.sh"
fail() { echo "no-debug-info-test: FAIL: $*" >&2; exit 1; }

"$check" "$build32/app/Kelvrane.exe" "$build32/app/Kelvrane.com" \
  "$build64/app/Kelvrane.exe" "$build64/app/Kelvrane.com" || fail "a built program carries debug information"

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvrane-no-debug.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

# expect_refused FILE WORDS: the check fails FILE and says WORDS.
expect_refused() {
  if "$check" "$1" >"$work/out" 2>&1; then
    cat "$work/out" >&2
    fail "$1 passed the check"
  fi
  grep -q -- "$2" "$work/out" || { cat "$work/out" >&2; fail "$1: the check does not say '$2'"; }
}
# A program linked with -g and never stripped, as a release built without
# the split of its debug information would be (the test programs are).
expect_refused "$build64/tests/runtime/runtime_probe.exe" "carries debug sections: .debug_"
# Stripped, but without the link to its debug file.
x86_64-w64-mingw32-objcopy --remove-section=.gnu_debuglink "$build32/app/Kelvrane.exe" "$work/no-link.exe"
expect_refused "$work/no-link.exe" "has no .gnu_debuglink"
# Debug sections stripped, the symbol table kept.
x86_64-w64-mingw32-objcopy --strip-debug "$build64/tests/runtime/runtime_probe.exe" "$work/symbols.exe"
expect_refused "$work/symbols.exe" "carries a symbol table"
echo "no-debug-info-test: passed"
