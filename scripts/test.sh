#!/usr/bin/env bash
# Builds everything and runs every test under Wine, in a Wine prefix made
# fresh for the run (build/win64/prefix-test), headless. Whatever happens, the
# prefix's Wine processes are ended when the run ends. Then it makes the
# release (signed with a throwaway certificate) and runs the shipped 32-bit
# dist/Kelvrane.exe and Kelvrane.com under Wine with
# qemu-i386 (scripts/test-win32.sh). Arguments go to ctest and leave the
# 32-bit run out (scripts/test-win32.sh runs it alone).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/deps.sh"
kelvrane_need_packages "${KELVRANE_BUILD_PACKAGES[@]}" "${KELVRANE_RUN_PACKAGES[@]}" "${KELVRANE_SIGN_PACKAGES[@]}" \
  "${KELVRANE_CHAOS_PACKAGES[@]}"
. "$root/scripts/wine-prefix.sh"
. "$root/scripts/safe-rm.sh"

"$root/scripts/build.sh"

# The pure code natively under the sanitizers: no Wine needed, so it runs first.
"$root/scripts/build-native.sh"
native_status=0
ctest --test-dir "$root/build/native" --output-on-failure "$@" || native_status=$?
# The fuzz targets of the pure parsers, each for a short fixed time; a finding
# is kept under build/fuzz/findings (left out with ctest arguments).
fuzz_status=0
[ $# -gt 0 ] || "$root/scripts/fuzz.sh" || fuzz_status=$?

prefix="$root/build/win64/prefix-test"
kelvrane_prefix_stop "$prefix"
kelvrane_safe_rm "$prefix"
trap 'kelvrane_prefix_stop "$prefix"' EXIT
kelvrane_prefix_init "$prefix" headless

# The simulated USB UART driver serves every test that opens a port.
if [ -x "$root/scripts/sim.sh" ]; then
  "$root/scripts/sim.sh" install
fi

export KELVRANE_ROOT=$root
# The tests run the 64-bit build of this tree unless told otherwise.
unset KELVRANE_EXE
# The tests sign with throwaway certificates of their own, never with one a
# maintainer's environment names (two signings differ, and the key stays out).
unset KELVRANE_SIGN_PKCS12 KELVRANE_SIGN_PASSWORD_FILE KELVRANE_SIGN_TIMESTAMP_URL
ctest_status=0
ctest --test-dir "$root/build/win64" --output-on-failure "$@" || ctest_status=$?
# A short pass of random faults with a fixed seed, in the same prefix
# (scripts/chaos.sh; left out with ctest arguments).
chaos_status=0
[ $# -gt 0 ] || "$root/scripts/chaos.sh" 40 1217 || chaos_status=$?
kelvrane_prefix_stop "$prefix"

if [ $# -gt 0 ]; then
  echo "test.sh: the 32-bit run is left out when ctest arguments are given (scripts/test-win32.sh runs it)"
  [ $native_status -eq 0 ] || exit $native_status
  exit $ctest_status
fi
# The shipped program, run as it ships, even when a 64-bit test failed. The
# release is signed with a throwaway certificate, as a real one would be, so
# the 32-bit runs show that the signed files run.
certs=$(mktemp -d "${TMPDIR:-/tmp}/kelvrane-certs.XXXXXX")
trap 'kelvrane_prefix_stop "$prefix"; rm -rf -- "$certs"' EXIT
win32_status=0
"$root/tests/release/throwaway-certificate.sh" "$certs" &&
  KELVRANE_SIGN_PKCS12="$certs/signing.p12" KELVRANE_SIGN_PASSWORD_FILE="$certs/signing.password" \
    "$root/scripts/release.sh" &&
  "$root/scripts/verify-release.sh" --ca-file "$certs/root.pem" "$root/dist" "$root/build/win32/app" &&
  "$root/scripts/test-win32.sh" || win32_status=$?
if [ $native_status -ne 0 ] || [ $fuzz_status -ne 0 ] || [ $ctest_status -ne 0 ] || [ $chaos_status -ne 0 ] ||
   [ $win32_status -ne 0 ]; then
  echo "test.sh: FAILED (native tests: exit code $native_status; fuzz targets: exit code $fuzz_status; 64-bit tests: exit code $ctest_status; chaos pass: exit code $chaos_status; 32-bit release: exit code $win32_status)" >&2
  exit 1
fi
echo "test.sh: all tests passed: the 64-bit suite under Wine and the shipped 32-bit dist/Kelvrane.exe and dist/Kelvrane.com under Wine with qemu-i386"
