#!/usr/bin/env bash
# scripts/check-docs.sh on a small tree of pages made here: it must pass the
# sound tree and report each planted fault (a missing picture, a picture no
# page shows, an anchor without its heading, a missing page).
#   check_docs_finds_faults.sh PATH-TO-check-docs.sh
set -euo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/docs/images"
printf 'PNG' >"$tree/docs/images/shown.png"
cat >"$tree/README.md" <<'PAGE'
# Sample
See [the guide](docs/guide.md#what-it-needs) and [a step](docs/guide.md#step-1-start-it).
PAGE
cat >"$tree/docs/guide.md" <<'PAGE'
# Guide
## What it needs
## Step 1: start it
![shown](images/shown.png) [up](#guide)
```
# not a heading
PAGE
status=0
"$check" "$tree" >"$tree/out" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  echo "the sound tree failed the check:" >&2
  cat "$tree/out" >&2
  exit 1
fi

printf 'PNG' >"$tree/docs/images/left-over.png"
cat >>"$tree/docs/guide.md" <<'PAGE'
```
![gone](images/gone.png) [nowhere](#not-a-heading) [lost](missing.md)
PAGE
status=0
"$check" "$tree" >"$tree/out" 2>&1 || status=$?
failed=0
expect() {
  grep -qF -- "$1" "$tree/out" || { echo "not reported: $1" >&2; failed=1; }
}
[ "$status" -eq 1 ] || { echo "exit code $status with faults, not 1" >&2; failed=1; }
expect "docs/guide.md links to images/gone.png, which does not exist"
expect "docs/images/left-over.png is shown by no page"
expect "docs/guide.md links to #not-a-heading in docs/guide.md, which has no such heading"
expect "docs/guide.md links to missing.md, which does not exist"
expect "4 fault(s)"
if [ "$failed" -ne 0 ]; then
  echo "what the check said about the faulty tree:" >&2
  cat "$tree/out" >&2
  exit 1
fi
echo "check-docs.sh reports every planted fault"
