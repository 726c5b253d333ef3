#!/usr/bin/env bash
# Inside the chroot, for scripts/stress-win32-reset.sh: RUNS resets of COM5
# by a shipped program against a port that carries out each register
# request DELAY_MS late, with LOAD busy processes beside them (they end with
# this script, and with the run's namespace in any case). One line a run in
# $logs/stress.tsv: run, exit code, wall ms; start-up ms (program started to
# port opened), open to close ms, exit ms (port closed to program ended),
# the longest gap between two device records ms, register requests,
# requests that did not succeed. The device stamps its records with the
# machine's monotonic clock, which /proc/uptime reads too. The device's log
# of a failed run, and of the slowest, is kept.
#   stress.sh PROGRAM RUNS DELAY_MS LOAD
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/win32-testbed/common.sh"
. "$here/prefix.sh"
. "$here/command-line.sh"
program=$1 runs=$2 delay_ms=$3 load=$4
exe="$dist/$program"
sim="$root/scripts/sim.sh"

busy=()
trap '[ ${#busy[@]} -eq 0 ] || kill "${busy[@]}" 2>/dev/null; kelvrane_prefix_stop "$prefix"' EXIT
prefix_prepare
"$sim" add COM5 >/dev/null
"$sim" set COM5 --mode delay --delay-ms "$delay_ms" >/dev/null
for ((i = 0; i < load; i++)); do
  timeout 14400 bash -c 'while :; do :; done' &
  busy+=($!)
done
say "stress: $runs runs of $program /reset COM5, each register request $delay_ms ms late, $load busy processes beside"

# device_figures BEGIN_MS END_MS: the figures of one run, from the device's
# log on standard input.
device_figures() {
  tr -d '\r' | awk -v begin="$1" -v end="$2" '
    $1 ~ /^#/ { if (seen && $2 - last > gap) gap = $2 - last; last = $2; seen = 1 }
    /open granted/ && open == "" { open = $2 }
    /close \(owner\)/ { closed = $2 }
    /REG_(READ|WRITE)_/ { requests++; if ($0 !~ /STATUS_SUCCESS/) bad++ }
    END { printf "%.0f\t%.0f\t%.0f\t%.0f\t%d\t%d\n", open - begin, closed - open, end - closed, gap, requests, bad }'
}

# The monotonic clock in ms (/proc/uptime counts in hundredths of seconds).
uptime_ms() {
  local seconds rest
  read -r seconds rest </proc/uptime
  echo $((${seconds/./} * 10))
}

: >"$logs/stress.tsv"
slowest=0 failed=0
for ((run = 1; run <= runs; run++)); do
  "$sim" clear COM5 >/dev/null
  rc=0
  begin=$(uptime_ms)
  run_shipped "$exe" stress /reset COM5 || rc=$?
  end=$(uptime_ms)
  wall=$((end - begin))
  "$sim" log COM5 >"$logs/stress-device.log" 2>&1 || true
  printf '%d\t%d\t%d\t%s\n' "$run" "$rc" "$wall" \
    "$(device_figures "$begin" "$end" <"$logs/stress-device.log")" >>"$logs/stress.tsv"
  if [ "$rc" -ne 0 ]; then
    failed=$((failed + 1))
    cat "$logs/stress.txt" "$logs/stress.err" "$logs/stress-device.log" >"$logs/stress-failed-$run.log"
  fi
  if [ "$wall" -gt "$slowest" ]; then
    slowest=$wall
    cp "$logs/stress-device.log" "$logs/stress-slowest-device.log"
  fi
  [ $((run % 25)) -ne 0 ] || say "stress: $run/$runs runs, $failed failed, slowest $slowest ms"
done
