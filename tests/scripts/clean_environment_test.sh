#!/usr/bin/env bash
# The environment the commands set for themselves (scripts/environment.sh),
# against the fault it exists for: the console twin double-clicked in a
# folder named outside the code page ("Kelvrane Łódź"), the cli_test case
# that failed on a fresh machine, started under env -i (no locale, as a
# fresh machine, cron and CI give) with umask 077 from /:
# - through scripts/environment.sh, as scripts/test.sh and scripts/run.sh
#   start, it passes;
# - without it, it fails as it did there: the case still shows the fault.
# Runs in the Wine prefix scripts/test.sh prepared (WINEPREFIX).
#   clean_environment_test.sh CLI_TEST_EXE
. "$(dirname "$0")/test-lib.sh"
exe=$1
case_name=DoubleClickedConsoleTwin.StartsTheDialogProgramFromAFolderNamedOutsideTheCodePage
[ -n "${WINEPREFIX:-}" ] || { echo "SKIP: no WINEPREFIX (scripts/test.sh prepares one)"; exit 77; }
out=$(mktemp -d "${TMPDIR:-/tmp}/kelvrane-clean-env.XXXXXX")
trap 'rm -rf -- "$out"' EXIT

# run_case NAME SETUP: the case under env -i, after SETUP (shell text run
# from / with umask 077, given $root); its output in $out/NAME.log.
run_case() {
  env -i HOME="${HOME:-/root}" PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      WINEPREFIX="$WINEPREFIX" bash -c '
    root=$1 exe=$2 filter=$3
    umask 077
    cd /
    '"$2"'
    . "$root/scripts/wine-prefix.sh" || exit 1
    exec timeout 300 "$KELVRANE_WINE" "$exe" --gtest_filter="$filter"' \
    _ "$root" "$exe" "$case_name" >"$out/$1.log" 2>&1
}

passed() { grep -q '^\[  PASSED  \] 1 test' "$out/$1.log"; }
failed_naming_the_copy() { ! passed "$1" && grep -q 'CopyFileW' "$out/$1.log"; }

run_case own '. "$root/scripts/environment.sh" && kelvrane_own_environment "$root" || exit 1'
check "under env -i through scripts/environment.sh the case passes" passed own
run_case inherited ':'
check "under env -i with no locale of its own it fails at CopyFileW, as on a fresh machine" failed_naming_the_copy inherited
if [ "$failures" -gt 0 ]; then
  for name in own inherited; do
    echo "--- the case, $name environment:"
    tr -d '\r' <"$out/$name.log"
  done
fi
kelvrane_test_end
