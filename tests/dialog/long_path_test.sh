#!/usr/bin/env bash
# Kelvrane.exe in a folder whose Windows path is longer than MAX_PATH still
# names itself "Kelvrane": its settings key is ...\Kelvrane, not a piece of
# the path cut at MAX_PATH. Started by wine from this shell, which can start a
# program from such a path where a test program's CreateProcess cannot.
#   long_path_test.sh KELVRANE_EXE     (WINEPREFIX: a prepared prefix)
set -euo pipefail
program=$1
wine=${KELVRANE_WINE:-wine}
store='HKCU\software\Local AppWizard-Generated Applications'
work=$(mktemp -d)
pid=
store_existed=no
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  if [ "$store_existed" = no ]; then "$wine" reg delete "$store" /f >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
subkeys() { "$wine" reg query "$store" 2>/dev/null | tr -d '\r' | sed -n 's/^HKEY_CURRENT_USER\\software\\Local AppWizard-Generated Applications\\//p'; }

"$wine" reg query "$store" >/dev/null 2>&1 && store_existed=yes
[ "$store_existed" = no ] || [ -z "$(subkeys | grep -vx Kelvrane)" ] || fail "the settings store holds other keys already"

folder="$work/$(printf 'a%.0s' $(seq 120))/$(printf 'b%.0s' $(seq 120))"
mkdir -p "$folder"
cp "$program" "$folder/Kelvrane.exe"
windows_path="Z:$(echo "$folder/Kelvrane.exe" | tr / '\\')"
[ "${#windows_path}" -gt 260 ] || fail "the path is only ${#windows_path} characters"

"$wine" "$windows_path" >"$work/out" 2>&1 &
pid=$!
for _ in $(seq 1 300); do
  subkeys | grep -qx Kelvrane && break
  sleep 0.1
done
keys=$(subkeys | tr '\n' ' ')
[ "$keys" = "Kelvrane " ] || fail "settings keys: \"$keys\", not \"Kelvrane \""
echo "PASS: from a ${#windows_path}-character path the program reads its settings under ...\\Kelvrane"
