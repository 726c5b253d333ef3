#!/usr/bin/env bash
# Builds everything and runs every test under Wine, in a Wine prefix made
# fresh for the run (build/win64/prefix-test), headless. Whatever happens, the
# prefix's Wine processes are ended when the run ends.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/deps.sh"
kelvrane_need_packages "${KELVRANE_BUILD_PACKAGES[@]}" "${KELVRANE_RUN_PACKAGES[@]}"
. "$root/scripts/wine-prefix.sh"

"$root/scripts/build.sh"

prefix="$root/build/win64/prefix-test"
kelvrane_prefix_stop "$prefix"
rm -rf "$prefix"
trap 'kelvrane_prefix_stop "$prefix"' EXIT
kelvrane_prefix_init "$prefix" headless

# The simulated USB UART driver serves every test that opens a port.
if [ -x "$root/scripts/sim.sh" ]; then
  "$root/scripts/sim.sh" install
fi

export KELVRANE_ROOT=$root
ctest --test-dir "$root/build/win64" --output-on-failure "$@"
