#!/usr/bin/env bash
# Sourced inside the chroot by checks.sh and stress.sh: the run's Wine
# prefix, whose processes end when the caller ends.
#   prefix_prepare    checks that an i386 program runs at all, then makes
#                     the prefix and loads the simulated USB UART into it
# Needs common.sh.
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINELOADER=$wine64 WINESERVER=$wineserver64
export KELVRANE_WINE=$wine64 KELVRANE_WINESERVER=$wineserver64
. "$root/scripts/wine-prefix.sh"
trap 'kelvrane_prefix_stop "$prefix"' EXIT

prefix_prepare() {
  /usr/lib/wine/wine --version >"$logs/wine32-version.txt" 2>&1 ||
    fail "the chroot's 32-bit Wine loader (an i386 ELF program) does not run: $(head -c 300 "$logs/wine32-version.txt"); is the binfmt_misc entry for qemu-i386 in place?"
  kelvrane_prefix_init "$prefix" headless || fail "wineboot of the prefix failed (see $prefix.log)"
  "$root/scripts/sim.sh" install >"$logs/sim-install.log" 2>&1 ||
    { echo "--- output of scripts/sim.sh install:" >&2; cat "$logs/sim-install.log" >&2; fail "the simulated USB UART driver did not start"; }
}
