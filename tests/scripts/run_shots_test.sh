#!/usr/bin/env bash
# KELVRANE_SHOTS=DIR scripts/run.sh --auto, on a copy of the scripts whose
# build.sh stands in for the build and stops the run there (after the
# screenshots' folder is prepared, before anything runs): the screenshots go
# to DIR/kelvrane-run, emptied on each run; what else DIR holds is kept; a
# kelvrane-run that run.sh did not make, or a link of that name, is refused
# and left as it was.
. "$(dirname "$0")/test-lib.sh"
kelvrane_test_start "$@"

tree="$tmp/work tree"
mkdir -p "$tree/scripts"
cp "$root"/scripts/{run.sh,environment.sh,deps.sh,safe-rm.sh,wine-prefix.sh} "$tree/scripts/"
cat >"$tree/scripts/build.sh" <<'STUB'
#!/usr/bin/env bash
touch "$(dirname "$0")/../build-started"
exit 3
STUB
chmod +x "$tree/scripts/build.sh"

# auto_run DIR: run.sh --auto with its screenshots below DIR; its status
# ($status) and output ($tmp/run.log).
auto_run() {
  rm -f "$tree/build-started"
  status=0
  KELVRANE_SHOTS=$1 timeout 60 "$tree/scripts/run.sh" --auto >"$tmp/run.log" 2>&1 || status=$?
}
mark=.made-by-kelvrane-run.sh

shared="$tmp/shared pictures"
mkdir -p "$shared"
echo keep >"$shared/holiday.png"
auto_run "$shared"
check "a folder holding a file: the run goes on to the build" [ "$status" -eq 3 ]
check "a folder holding a file: the file is kept" [ -f "$shared/holiday.png" ]
check "a folder holding a file: run.sh's own folder is made below it" [ -f "$shared/kelvrane-run/$mark" ]

echo old >"$shared/kelvrane-run/reset.png"
auto_run "$shared/"
check "a second run: its own folder is emptied" [ ! -e "$shared/kelvrane-run/reset.png" ]
check "a second run: the folder stays marked as its own" [ -f "$shared/kelvrane-run/$mark" ]
check "a second run: the other file is kept" [ -f "$shared/holiday.png" ]

others="$tmp/others"
mkdir -p "$others/kelvrane-run"
echo keep >"$others/kelvrane-run/notes.txt"
target="$tmp/link target"
mkdir -p "$target" "$tmp/linked"
echo keep >"$target/notes.txt"
ln -s "$target" "$tmp/linked/kelvrane-run"
for case in "others:$others/kelvrane-run/notes.txt" "linked:$target/notes.txt"; do
  name=${case%%:*}
  auto_run "$tmp/$name"
  check "[$name] a kelvrane-run it did not make: refused" [ "$status" -eq 1 ]
  check "[$name] it says why" grep -q 'run.sh did not make it' "$tmp/run.log"
  check "[$name] nothing was built or run" [ ! -e "$tree/build-started" ]
  check "[$name] the file in it is kept" [ -f "${case#*:}" ]
done
check "[linked] the link is kept" [ -L "$tmp/linked/kelvrane-run" ]
[ "$failures" -eq 0 ] || { echo "--- run.sh's output in the last case:"; cat "$tmp/run.log"; }
kelvrane_test_end
