#!/usr/bin/env bash
# What dist/ promises: the programs carry no debug information, only the
# link to the debug file beside the build. scripts/release.sh refuses to
# publish a file that fails scripts/check-no-debug-info.sh; this shows the
# check passing the programs as they are built and failing what it must
# fail, and scripts/release.sh refusing a build that carries debug information.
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
    echo "--- what the check said:" >&2; cat "$work/out" >&2
    fail "$1 passed the check"
  fi
  grep -q -- "$2" "$work/out" || { echo "--- what the check said:" >&2; cat "$work/out" >&2; fail "$1: the check does not say '$2'"; }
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

# scripts/release.sh given a build whose Kelvrane.exe carries a debug section
# refuses it and publishes nothing; given the same build without it, it
# publishes both (so it is the debug information that is refused). The
# release runs in a copy of the scripts whose build.sh stands in for the
# build, leaving these files where the real one would.
# release_with KIND: KIND is "debug" or "clean"; output in $work/KIND.log.
release_with() {
  local tree="$work/$1 tree"
  mkdir -p "$tree/scripts" "$tree/stand-in"
  cp "$root"/scripts/{release.sh,deps.sh,check-no-debug-info.sh,size-report.sh,awk-hex.sh} "$tree/scripts/"
  cp "$build32/app/Kelvrane.exe" "$build32/app/Kelvrane.exe.map" \
     "$build32/app/Kelvrane.com" "$build32/app/Kelvrane.com.map" "$tree/stand-in/"
  if [ "$1" = debug ]; then
    echo "stand-in debug information" >"$work/debug_info"
    # objcopy warns that the section has no address in the image; it is added all the same.
    i686-w64-mingw32-objcopy --add-section .debug_info="$work/debug_info" \
      --set-section-flags .debug_info=noload,readonly "$build32/app/Kelvrane.exe" \
      "$tree/stand-in/Kelvrane.exe" 2>"$work/objcopy.log"
    "$check" "$tree/stand-in/Kelvrane.exe" >/dev/null 2>&1 && fail "the stand-in build carries no debug information"
  fi
  cat >"$tree/scripts/build.sh" <<'STUB'
#!/usr/bin/env bash
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$root/build/win32/app"
cp "$root/stand-in/"* "$root/build/win32/app/"
STUB
  chmod +x "$tree/scripts/build.sh"
  (cd "$tree" && scripts/release.sh) >"$work/$1.log" 2>&1
}

if release_with debug; then
  echo "--- scripts/release.sh's output:" >&2
  cat "$work/debug.log" >&2
  fail "scripts/release.sh published a Kelvrane.exe that carries debug information"
fi
grep -q 'Kelvrane.exe: carries debug information' "$work/debug.log" ||
  { echo "--- scripts/release.sh's output:" >&2; cat "$work/debug.log" >&2; fail "scripts/release.sh did not say it refused the debug information"; }
[ -z "$(ls -A "$work/debug tree/dist" 2>/dev/null)" ] || fail "scripts/release.sh refused, yet put files in dist/"
release_with clean ||
  { echo "--- scripts/release.sh's output:" >&2; cat "$work/clean.log" >&2; fail "scripts/release.sh refused the same build without debug information"; }
[ -f "$work/clean tree/dist/Kelvrane.exe" ] && [ -f "$work/clean tree/dist/Kelvrane.com" ] ||
  fail "scripts/release.sh passed the build without debug information but published nothing"
echo "no-debug-info-test: scripts/release.sh refuses a build that carries debug information and publishes the same build without it"
echo "no-debug-info-test: passed"
