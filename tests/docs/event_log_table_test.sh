#!/usr/bin/env bash
# The Event Log table of docs/scripted-use.md against the IDs and types the
# watch reports (watch/event_log_ids.cpp): every ID with its type, no other.
#   event_log_table_test.sh ROOT
set -euo pipefail
root=$1
code=$(grep -oE 'EventLogEntry\{[0-9]+, T::[A-Za-z]+\}' "$root/watch/event_log_ids.cpp" |
  sed -E 's/EventLogEntry\{([0-9]+), T::([A-Za-z]+)\}/\1 \2/' | tr 'A-Z' 'a-z' | sort)
page=$(grep -oE '^\| 1[0-9]{3} \| [a-z]+ \|' "$root/docs/scripted-use.md" |
  sed -E 's/^\| ([0-9]+) \| ([a-z]+) \|/\1 \2/' | sort)
[ -n "$code" ] || { echo "FAIL: no IDs read from watch/event_log_ids.cpp" >&2; exit 1; }
diff <(echo "$code") <(echo "$page") >&2 ||
  { echo "FAIL: the page's Event Log table (>) differs from the IDs the watch reports (<)" >&2; exit 1; }
echo "PASS: the page lists the $(wc -l <<<"$code") event IDs with their types"
