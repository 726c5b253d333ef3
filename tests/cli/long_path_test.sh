#!/usr/bin/env bash
# Kelvrane.com and Kelvrane.exe in a folder whose Windows path is longer than
# MAX_PATH still run their command line: /list lists the simulated port and
# ends with 0. Started by wine from this shell, which can start a program from
# such a path where a test program's CreateProcess cannot. (The reading of an
# unquoted path with blanks past MAX_PATH, which Wine never hands over, is
# shown in-process: start_choice_test.cpp.)
#   long_path_test.sh APP_DIR SIM_SH     (WINEPREFIX: a prefix with the simulated USB UART)
set -euo pipefail
app=$1 sim=$2
wine=${KELVRANE_WINE:-wine}
port=COM87
work=$(mktemp -d)
cleanup() {
  "$sim" remove "$port" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; for f in out err; do echo "--- $f" >&2; cat "$work/$f" >&2 2>/dev/null || true; done; exit 1; }

folder="$work/$(printf 'a%.0s' $(seq 120))/$(printf 'b%.0s' $(seq 120))"
mkdir -p "$folder"
cp "$app/Kelvrane.exe" "$app/Kelvrane.com" "$folder/"
"$sim" add "$port" >/dev/null
for name in Kelvrane.com Kelvrane.exe; do
  windows_path="Z:$(echo "$folder/$name" | tr / '\\')"
  [ "${#windows_path}" -gt 260 ] || fail "the path is only ${#windows_path} characters"
  status=0
  timeout 120 "$wine" "$windows_path" /list >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq 0 ] || fail "$name /list from a ${#windows_path}-character path: exit code $status"
  grep -q "^$port"$'\r'"\$" "$work/out" || fail "$name /list did not list $port"
  echo "PASS: $name /list from a ${#windows_path}-character path"
done
