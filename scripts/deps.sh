#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the run command need.
# Sourced by the other scripts; installs only what is missing.
# KELVRANE_NO_INSTALL=1 (scripts/test.sh sets it once it has installed
# KELVRANE_TEST_PACKAGES): a package still missing is an error naming it,
# not an install in the middle of the tests.
kelvrane_need_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ -n "${KELVRANE_NO_INSTALL:-}" ]; then
    echo "Kelvrane needs these Debian packages, which scripts/test.sh did not install up front: ${missing[*]} (add them to KELVRANE_TEST_PACKAGES in scripts/deps.sh)" >&2
    return 1
  fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "Kelvrane needs these Debian packages: ${missing[*]}" >&2
    echo "Install them as root: apt-get update && apt-get install -y ${missing[*]}" >&2
    return 1
  fi
  echo "Installing ${missing[*]} ..." >&2
  apt-get update -q >&2 && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >&2
}

KELVRANE_BUILD_PACKAGES=(cmake make mingw-w64 googletest)
KELVRANE_RUN_PACKAGES=(wine wine64 xvfb xdotool imagemagick x11-utils)
# Signing a release (scripts/release.sh), checking one (scripts/verify-release.sh),
# and the tests' throwaway certificate.
KELVRANE_SIGN_PACKAGES=(osslsigncode openssl)
# The pure code built natively with sanitizers, and its fuzz targets
# (scripts/build-native.sh).
KELVRANE_NATIVE_PACKAGES=(clang libclang-rt-dev)
# scripts/chaos.sh's checker (scripts/chaos-check.py).
KELVRANE_CHAOS_PACKAGES=(python3)
# The watch's metrics files and the documented alert rules are checked with
# the real promtool (tests/outlets, tests/docs).
KELVRANE_PROMETHEUS_PACKAGES=(prometheus)
# scripts/test-win32.sh makes its chroot with 32-bit Wine with debootstrap.
KELVRANE_WIN32_PACKAGES=(debootstrap)
# scripts/screenshots.sh makes the user guide's pictures small.
KELVRANE_SCREENSHOT_PACKAGES=(pngquant optipng)

# Everything scripts/test.sh and the tests it runs need, installed at its start.
KELVRANE_TEST_PACKAGES=("${KELVRANE_BUILD_PACKAGES[@]}" "${KELVRANE_RUN_PACKAGES[@]}"
  "${KELVRANE_SIGN_PACKAGES[@]}" "${KELVRANE_NATIVE_PACKAGES[@]}" "${KELVRANE_CHAOS_PACKAGES[@]}"
  "${KELVRANE_WIN32_PACKAGES[@]}" "${KELVRANE_PROMETHEUS_PACKAGES[@]}")
