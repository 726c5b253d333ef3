#!/usr/bin/env bash
# Runs the shipped 32-bit program's /reset COM5 hundreds of times in the
# 32-bit test bed (Wine with qemu-i386, scripts/test-win32.sh) against a
# simulated port that carries out each register request late, with a busy
# process on every core beside it, and reports the count, the failures and
# the slowest runs, with the device's view of them: a run whose requests
# were carried out in time but that took long stalled in the program or its
# emulation. Not part of scripts/test.sh; needs root, like the test bed.
#   scripts/stress-win32-reset.sh [--runs N] [--delay-ms MS] [--load N]
#                                 [--program Kelvrane.com|Kelvrane.exe]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/win32-testbed/common.sh"
. "$here/run.sh"
runs=300 delay_ms=30 load=$(nproc) program=Kelvrane.com
usage() { echo "usage: $0 [--runs N] [--delay-ms MS] [--load N] [--program Kelvrane.com|Kelvrane.exe]" >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=${2:-}; shift 2 ;;
    --delay-ms) delay_ms=${2:-}; shift 2 ;;
    --load) load=${2:-}; shift 2 ;;
    --program) program=${2:-}; shift 2 ;;
    *) usage ;;
  esac
done
[[ "$runs" =~ ^[1-9][0-9]*$ && "$delay_ms" =~ ^[0-9]+$ && "$load" =~ ^[0-9]+$ ]] || usage
case "$program" in Kelvrane.com | Kelvrane.exe) ;; *) usage ;; esac

testbed_preflight
rc=0
testbed_run stress.sh "$program" "$runs" "$delay_ms" "$load" || rc=$?
[ -s "$logs/stress.tsv" ] || fail "the stress run recorded no run (exit code $rc; logs: $logs)"
safe_rm "$prefix"

# run, exit code, wall, start-up, open to close, exit, longest device gap (ms), requests, failed requests
sort -t$'\t' -k3,3n "$logs/stress.tsv" | awk -F'\t' '
  { n++; wall[n] = $3; if ($2 != 0) { failed++; which = which " " $1 }
    line[n] = sprintf("run %d: %d ms, exit code %d: start-up %d ms, open to close %d ms, exit %d ms; longest gap between device records %d ms; %d requests, %d not succeeded", $1, $3, $2, $4, $5, $6, $7, $8, $9)
    if ($3 < 1000) b1++; else if ($3 < 2000) b2++; else if ($3 < 3000) b3++; else if ($3 < 5000) b5++; else if ($3 < 10000) b10++; else b99++
    if ($7 > 3000) stalled++ }
  function at(p,   i) { i = int(p * n + 0.999999); if (i < 1) i = 1; return wall[i] }
  END {
    printf "stress: %d runs, %d failed%s\n", n, failed, failed ? " (runs" which ")" : ""
    printf "stress: wall time per run: median %d ms, 90%% %d ms, 99%% %d ms, slowest %d ms\n", at(0.5), at(0.9), at(0.99), wall[n]
    printf "stress: runs by wall time: <1 s %d, 1-2 s %d, 2-3 s %d, 3-5 s %d, 5-10 s %d, >=10 s %d\n", b1, b2, b3, b5, b10, b99
    printf "stress: runs with more than 3 s between two device records (beyond one request'"'"'s bound): %d\n", stalled
    print "stress: the slowest runs:"
    for (i = n; i > n - 5 && i > 0; i--) print "  " line[i]
  }'
echo "stress: per-run figures in $logs/stress.tsv; the slowest run's device log in $logs/stress-slowest-device.log"
exit $rc
