#!/usr/bin/env bash
# Runs the libFuzzer targets of the pure parsers (fuzz/), built natively with
# AddressSanitizer and UndefinedBehaviorSanitizer (scripts/build-native.sh --fuzz).
#
#   scripts/fuzz.sh TARGET SECONDS   one target for as long as asked
#   scripts/fuzz.sh                  every target for KELVRANE_FUZZ_SECONDS (20) each
#
# Each target starts from its corpus in the tree (fuzz/corpus/TARGET, only
# read) and from what earlier runs found (build/fuzz/corpus/TARGET, where new
# inputs go). An input that breaks a property or crashes is kept in
# build/fuzz/findings/TARGET/ and the run fails, printing how to replay it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
targets=(arguments modem_lines hex_text port_selector watch_policy)

usage() {
  echo "usage: $0 [TARGET SECONDS]   (targets: ${targets[*]})" >&2
  exit 2
}

if [ $# -eq 0 ]; then
  chosen=("${targets[@]}")
  seconds=${KELVRANE_FUZZ_SECONDS:-20}
elif [ $# -eq 2 ]; then
  chosen=("$1")
  seconds=$2
  known=no
  for target in "${targets[@]}"; do [ "$target" = "$1" ] && known=yes; done
  [ $known = yes ] || usage
else
  usage
fi
case "$seconds" in ''|*[!0-9]*) usage ;; esac

"$root/scripts/build-native.sh" --fuzz >/dev/null

failed=()
for target in "${chosen[@]}"; do
  program="$root/build/native/fuzz/${target}_fuzz"
  corpus="$root/build/fuzz/corpus/$target"
  findings="$root/build/fuzz/findings/$target"
  log="$root/build/fuzz/$target.log"
  mkdir -p "$corpus" "$findings"
  options=(-max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048
           -artifact_prefix="$findings/")
  [ -f "$root/fuzz/$target.dict" ] && options+=(-dict="$root/fuzz/$target.dict")
  echo "fuzz.sh: $target for $seconds s"
  status=0
  "$program" "${options[@]}" "$corpus" "$root/fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [ $status -eq 0 ]; then
    echo "fuzz.sh: $target: ${runs:-?} inputs run, nothing found"
    continue
  fi
  failed+=("$target")
  echo "fuzz.sh: $target FAILED (exit code $status) after ${runs:-?} inputs; the end of its log ($log):" >&2
  tail -n 40 "$log" >&2
  found=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)
  if [ -n "$found" ]; then
    echo "fuzz.sh: the input is kept in $found; replay it with:" >&2
    echo "  $program '$found'" >&2
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: FAILED: ${failed[*]}" >&2
  exit 1
fi
