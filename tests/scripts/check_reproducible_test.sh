#!/usr/bin/env bash
# scripts/check-reproducible.sh run on a small source tree whose release is a
# stand-in (scripts/release.sh writes dist/ files, two of them carrying the
# release's time zone when KELVRANE_STUB_DIFFER is set): it deletes only the
# folder it made below KELVRANE_REPRO_DIR, refuses a folder inside the source
# tree, and names every file that differs.
. "$(dirname "$0")/test-lib.sh"
kelvrane_test_start "$@"

source_tree="$tmp/source tree"
mkdir -p "$source_tree/scripts"
cp "$root"/scripts/{check-reproducible.sh,deps.sh,safe-rm.sh,awk-hex.sh} "$source_tree/scripts/"
cat >"$source_tree/scripts/release.sh" <<'STUB'
#!/usr/bin/env bash
set -eu
mkdir -p dist
echo same >dist/same.exe
echo "${KELVRANE_STUB_DIFFER:+$TZ}" >dist/first.exe
echo "${KELVRANE_STUB_DIFFER:+$TZ}" >dist/second.com
STUB
chmod +x "$source_tree/scripts/release.sh"

# check_run NAME WORK_FOLDER [VAR=VALUE...]: runs the check, bounded; output in $tmp/NAME.log.
check_run() {
  local name=$1 work=$2
  shift 2
  env KELVRANE_REPRO_DIR="$work" "$@" timeout 120 "$source_tree/scripts/check-reproducible.sh" >"$tmp/$name.log" 2>&1
}

victim="$tmp/victim"
mkdir -p "$victim/important"
echo keep >"$victim/important/notes.txt"
check "same releases: passes" check_run same "$victim"
check "same releases: the given folder keeps its file" [ -f "$victim/important/notes.txt" ]
check "same releases: the folder it made is gone" [ "$(ls -A "$victim")" = important ]

differ_status=0
check_run differ "$victim" KELVRANE_STUB_DIFFER=1 || differ_status=$?
check "differing releases: fails with status 1" [ "$differ_status" -eq 1 ]
check "differing releases: names first.exe" grep -q 'first.exe differs' "$tmp/differ.log"
check "differing releases: names second.com too" grep -q 'second.com differs' "$tmp/differ.log"
check "differing releases: says same.exe is the same" grep -q 'same.exe is the same' "$tmp/differ.log"
check "differing releases: the given folder keeps its file" [ -f "$victim/important/notes.txt" ]
kept=$(sed -n 's/^check-reproducible: the two releases are left in //p' "$tmp/differ.log")
below_victim() { [ -d "$1" ] && [ "$(dirname "$1")" = "$victim" ]; }
check "differing releases: leaves its own folder below the given one" below_victim "$kept"

inside_status=0
check_run inside "$source_tree/tools" || inside_status=$?
check "inside the source tree: refused" [ "$inside_status" -eq 2 ]
check "inside the source tree: says why" grep -q 'inside the source tree' "$tmp/inside.log"
check "inside the source tree: makes nothing there" [ ! -e "$source_tree/tools" ]
kelvrane_test_end
