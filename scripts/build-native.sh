#!/usr/bin/env bash
# Builds the program's pure code for this machine (native/CMakeLists.txt) into
# build/native: clang with AddressSanitizer and UndefinedBehaviorSanitizer,
# with its unit tests; `--fuzz` adds the libFuzzer targets.
set -euo pipefail
fuzz=OFF
case "${1:-}" in
  "") ;;
  --fuzz) fuzz=ON ;;
  *) echo "usage: $0 [--fuzz]" >&2; exit 2 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/deps.sh"
kelvrane_need_packages "${KELVRANE_BUILD_PACKAGES[@]}" "${KELVRANE_NATIVE_PACKAGES[@]}"
cmake -S "$root/native" -B "$root/build/native" -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_COMPILER=clang++ -DKELVRANE_FUZZ="$fuzz" >/dev/null
cmake --build "$root/build/native" -j "${KELVRANE_JOBS:-$(nproc)}"
