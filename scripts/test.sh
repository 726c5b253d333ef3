#!/usr/bin/env bash
# Runs every test, phase by phase (the table at the end): builds both
# programs, the native tests, every fuzz target briefly, the 64-bit suite
# under Wine in a Wine prefix made fresh for the run (build/win64/prefix-test,
# headless, its processes ended when the run ends), a short pass of random
# faults (scripts/chaos.sh) in it, then a release signed with a throwaway
# certificate into build/test-release/dist (dist/ is left as it was) and the
# shipped 32-bit files of that release under Wine with qemu-i386
# (scripts/test-win32.sh). Arguments go to ctest and leave the fuzz, chaos
# and release phases out (scripts/test-win32.sh runs the 32-bit part alone).
#
# Every phase runs even when an earlier one failed (unless it needs what
# failed); each prints its time, and the last lines name every phase and
# every test that failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/environment.sh"
kelvrane_own_environment "$root"
# The tests see the same clock, home and display wherever they are started:
# UTC, an empty home folder of the run's own (nothing a caller's dot files
# say reaches Wine, git or openssl) and no display (they run headless or on
# a virtual display of their own).
export TZ=UTC
unset DISPLAY XAUTHORITY WAYLAND_DISPLAY XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR
. "$root/scripts/deps.sh"
# Everything the tests need, up front: a package that is missing later is
# an error naming it, never an install in the middle of a test.
kelvrane_need_packages "${KELVRANE_TEST_PACKAGES[@]}"
export KELVRANE_NO_INSTALL=1
. "$root/scripts/wine-prefix.sh"
. "$root/scripts/safe-rm.sh"
export KELVRANE_ROOT=$root
kelvrane_safe_rm "$root/build/test-home"
mkdir -p "$root/build/test-home"
export HOME=$root/build/test-home
# The tests run the 64-bit build of this tree unless told otherwise, sign
# with throwaway certificates of their own, never with one a maintainer's
# environment names (two signings differ, and the key stays out), and
# release into folders of their own.
unset KELVRANE_EXE KELVRANE_SIGN_PKCS12 KELVRANE_SIGN_PASSWORD_FILE KELVRANE_SIGN_TIMESTAMP_URL
unset KELVRANE_DIST_DIR KELVRANE_FAILED_LIST

results="$root/build/test-results"   # one file per phase: what failed in it
prefix="$root/build/win64/prefix-test"
release="$root/build/test-release"    # the signed copy of the release
certs=
trap 'kelvrane_prefix_stop "$prefix"; [ -z "$certs" ] || rm -rf -- "$certs"' EXIT

# ---- the phases: each a function; a failure returns non-zero, and the
# names of what failed go to "$failed" (one line each).

phase_build() {
  "$root/scripts/build.sh"
}

phase_native() {
  "$root/scripts/build-native.sh" || return
  ctest_named "$root/build/native" "$@"
}

phase_win64() {
  kelvrane_prefix_stop "$prefix"
  kelvrane_safe_rm "$prefix" || return
  kelvrane_prefix_init "$prefix" headless || return
  # The simulated USB UART driver serves every test that opens a port.
  "$root/scripts/sim.sh" install || { echo "the simulated USB UART did not install" >>"$failed"; return 1; }
  local status=0
  ctest_named "$root/build/win64" "$@" || status=$?
  kelvrane_prefix_stop "$prefix"
  return $status
}

# Every fuzz target of the pure parsers for a short, fixed time
# (scripts/fuzz.sh); a finding is kept under build/fuzz/findings.
phase_fuzz() {
  "$root/scripts/fuzz.sh" ||
    { echo "a fuzz target found an input that breaks it (scripts/fuzz.sh printed how to replay it)" >>"$failed"; return 1; }
}

# A short pass of random faults with a fixed seed (scripts/chaos.sh) in the
# test prefix, made again for it.
phase_chaos() {
  kelvrane_prefix_init "$prefix" headless || return
  "$root/scripts/sim.sh" install || { echo "the simulated USB UART did not install" >>"$failed"; return 1; }
  local status=0
  "$root/scripts/chaos.sh" 40 1217 || status=$?
  kelvrane_prefix_stop "$prefix"
  [ $status -eq 0 ] || echo "chaos pass 40 1217: a run broke an invariant (named above, with its replay)" >>"$failed"
  return $status
}

# A release signed with a throwaway certificate, as a real one would be, in
# a folder of the run's own: dist/ is never signed with it.
phase_release() {
  kelvrane_safe_rm "$release" || return
  certs=$(mktemp -d "${TMPDIR:-/tmp}/kelvrane-certs.XXXXXX")
  "$root/tests/release/throwaway-certificate.sh" "$certs" || return
  KELVRANE_DIST_DIR="$release/dist" KELVRANE_SIGN_PKCS12="$certs/signing.p12" \
    KELVRANE_SIGN_PASSWORD_FILE="$certs/signing.password" "$root/scripts/release.sh" || return
  "$root/scripts/verify-release.sh" --ca-file "$certs/root.pem" "$release/dist" "$root/build/win32/app" ||
    { echo "verify-release.sh refused the signed release" >>"$failed"; return 1; }
}

phase_win32() {
  KELVRANE_DIST_DIR="$release/dist" KELVRANE_FAILED_LIST="$failed" "$root/scripts/test-win32.sh"
}

# ctest_named DIR [CTEST_ARG...]: ctest in DIR; the tests that failed, and
# the GoogleTest cases that failed in them, go to "$failed".
ctest_named() {
  local dir=$1 status=0
  shift
  rm -f "$dir/Testing/Temporary/LastTestsFailed.log"
  ctest --test-dir "$dir" --output-on-failure "$@" || status=$?
  [ $status -ne 0 ] || return 0
  local name cases
  while IFS= read -r name; do
    name=${name#*:}
    cases=$(awk -v test="$name" '
      { sub(/\r$/, "") }
      /^[0-9]+\/[0-9]+ Test(ing)?: / { sub(/^[0-9]+\/[0-9]+ Test(ing)?: /, ""); current = $0 }
      current == test && /^\[  FAILED  \] [A-Za-z_][A-Za-z0-9_\/]*\.[A-Za-z0-9_\/]*/ { sub(/,$/, "", $4); print $4 }' \
      "$dir/Testing/Temporary/LastTest.log" 2>/dev/null | sort -u | tr '\n' ' ')
    echo "$name${cases:+ (${cases% })}" >>"$failed"
  done <"$dir/Testing/Temporary/LastTestsFailed.log" 2>/dev/null || true
  return $status
}

# ---- running them

names=() times=() outcomes=()
# run_phase NAME FUNCTION [ARG...]: runs one phase; its time and outcome
# go to the closing table.
run_phase() {
  local name=$1 started=$SECONDS status=0
  shift
  failed="$results/${name// /-}"
  : >"$failed"
  echo "test.sh: ==== $name"
  "$@" || status=$?
  local outcome=passed
  if [ $status -ne 0 ]; then
    outcome="FAILED (exit code $status)"
    [ -s "$failed" ] || echo "see its output above" >>"$failed"
  fi
  names+=("$name") times+=($((SECONDS - started))) outcomes+=("$outcome")
  echo "test.sh: ==== $name: $outcome in $((SECONDS - started)) s"
  return $status
}

# skip_phase NAME WHY
skip_phase() {
  names+=("$1") times+=(0) outcomes+=("left out: $2")
}

kelvrane_safe_rm "$results"
mkdir -p "$results"
started_all=$SECONDS
# The phases. A new one: a function above and a line here.
if run_phase "build" phase_build; then
  run_phase "native tests" phase_native "$@" || true
  if [ $# -gt 0 ]; then
    skip_phase "fuzz" "ctest arguments were given"
  else
    run_phase "fuzz" phase_fuzz || true
  fi
  run_phase "64-bit tests" phase_win64 "$@" || true
  if [ $# -gt 0 ]; then
    skip_phase "chaos" "ctest arguments were given"
    skip_phase "release" "ctest arguments were given"
    skip_phase "32-bit release" "ctest arguments were given (scripts/test-win32.sh runs it alone)"
  else
    run_phase "chaos" phase_chaos || true
    if run_phase "release" phase_release; then
      run_phase "32-bit release" phase_win32 || true
    else
      skip_phase "32-bit release" "the release failed"
    fi
  fi
fi

echo
echo "test.sh: phase            seconds  outcome"
failures=0
for i in "${!names[@]}"; do
  printf 'test.sh: %-16s %7s  %s\n' "${names[$i]}" "${times[$i]}" "${outcomes[$i]}"
  [[ "${outcomes[$i]}" != FAILED* ]] || failures=$((failures + 1))
done
if [ $failures -gt 0 ]; then
  echo "test.sh: FAILED in $((SECONDS - started_all)) s; what failed:" >&2
  for i in "${!names[@]}"; do
    [[ "${outcomes[$i]}" == FAILED* ]] || continue
    while IFS= read -r line; do
      echo "test.sh:   ${names[$i]}: $line" >&2
    done <"$results/${names[$i]// /-}"
  done
  exit 1
fi
if [ $# -gt 0 ]; then
  echo "test.sh: every phase that ran passed, in $((SECONDS - started_all)) s (the release phases were left out)"
else
  echo "test.sh: all tests passed in $((SECONDS - started_all)) s: the 64-bit suite under Wine and the shipped 32-bit Kelvrane.exe and Kelvrane.com (signed with a throwaway certificate, in build/test-release/dist; dist/ untouched) under Wine with qemu-i386"
fi
