#!/usr/bin/env bash
# Checks that Windows programs carry no debug information, as a shipped file
# must: no debug sections (.debug_*, .zdebug_*, .stab*), no symbol table, and
# the .gnu_debuglink section that names the debug file kept beside the build.
#   scripts/check-no-debug-info.sh FILE...
# Prints one line per file; exits 1 when any file fails.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 FILE..." >&2; exit 2; }
# The x86-64 objdump reads 32-bit and 64-bit PE files alike.
objdump=x86_64-w64-mingw32-objdump

status=0
for file in "$@"; do
  if ! sections=$("$objdump" -h "$file" 2>&1); then
    echo "check-no-debug-info: $file: not a PE file ($(tail -n 1 <<<"$sections"))" >&2
    status=1
    continue
  fi
  names=$(awk '$1 ~ /^[0-9]+$/ { print $2 }' <<<"$sections")
  debug=$(grep -E '^\.(z?debug|stab)' <<<"$names" | tr '\n' ' ' || true)
  symbols=$("$objdump" -t "$file" 2>&1 | grep -c -v -E '^$|file format|^SYMBOL TABLE:|^no symbols$' || true)
  if [ -n "$debug" ]; then
    echo "check-no-debug-info: $file: carries debug sections: $debug(a build that was not stripped)" >&2
    status=1
  elif [ "$symbols" -ne 0 ]; then
    echo "check-no-debug-info: $file: carries a symbol table of $symbols entries (a build that was not stripped)" >&2
    status=1
  elif ! grep -qx '\.gnu_debuglink' <<<"$names"; then
    echo "check-no-debug-info: $file: has no .gnu_debuglink naming its debug file" >&2
    status=1
  else
    echo "check-no-debug-info: $file: no debug information, only the link to its debug file"
  fi
done
exit "$status"
