#!/usr/bin/env bash
# Builds Kelvrane.exe twice from one command: build/win32 holds the 32-bit
# program that ships, build/win64 the 64-bit one that runs here under Wine,
# with the simulated USB UART and the tests.
#   scripts/build.sh               both
#   scripts/build.sh --win32-only  only the 32-bit program (what a release needs)
set -euo pipefail
win32_only=no
case "${1:-}" in
  "") ;;
  --win32-only) win32_only=yes ;;
  *) echo "usage: $0 [--win32-only]" >&2; exit 2 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/deps.sh"
kelvrane_need_packages "${KELVRANE_BUILD_PACKAGES[@]}"

# KELVRANE_JOBS: how many compilers at once (all cores unless told).
jobs=${KELVRANE_JOBS:-$(nproc)}
build_one() {
  local dir=$1 toolchain=$2
  cmake -S "$root" -B "$root/build/$dir" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain" >/dev/null
  cmake --build "$root/build/$dir" -j "$jobs"
}
build_one win32 mingw-i686.cmake
if [ "$win32_only" = yes ]; then
  echo "Built $root/build/win32/app/Kelvrane.exe (32-bit)"
  exit 0
fi
build_one win64 mingw-x86_64.cmake
echo "Built $root/build/win32/app/Kelvrane.exe (32-bit) and $root/build/win64/app/Kelvrane.exe (64-bit)"
