#!/usr/bin/env bash
# The promises of /reset and /watch under the faults they exist for, against
# the simulated bridge, with the 64-bit Kelvrane.com under Wine:
#   the driver refuses the release during the hold: /reset's last line says
#     GPIO 2 is left low, exit code 12; the watch never says "released", does
#     not back off, releases the pin at a later look once the driver answers,
#     and ended while it is held says so with exit code 12;
#   GPIO 2 found held low at start: released, and the modem's boot after it
#     waited for as after a reset (no miss); told to end just as a check
#     finds it held low: released all the same;
#   a modem that answers once after each reset and then hangs: an answer
#     during the wait is no proof, each reset's wait doubles, never "back".
#   watch_faults_test.sh KELVRANE_COM SIM_SH   (WINEPREFIX: a prefix with the simulated USB UART)
set -euo pipefail
program=$1 sim=$2
port=COM87
. "$(dirname "$0")/port_test_lib.sh"
fail() {
  echo "FAIL: $*" >&2
  echo "--- the last program's standard output:" >&2; cat "$work/out" >&2 2>/dev/null || true
  echo "--- its standard error:" >&2; cat "$work/err" >&2 2>/dev/null || true
  echo "--- the device's log:" >&2; "$sim" log "$port" >&2 2>/dev/null || true
  exit 1
}
logged() { grep -qE -- "$1" "$work/out"; }
count() { grep -cE -- "$1" "$work/out" || true; }
# The hold has begun once the device has seen the write to GPIO clear (register 30).
in_hold() { "$sim" log "$port" | grep -q "REG_WRITE_BLOCK.*in: 1E"; }
# The hold is long (12 s) so that the refusal, two simulator commands that
# take seconds each on a busy machine, is in place before the release.
refuse_in_hold() {
  wait_for 300 in_hold || fail "the hold did not begin"
  "$sim" set "$port" --mode refuse >/dev/null
}
start_watch() {
  : >"$work/out"
  "$wine" "$program" /watch "$port" "$@" >"$work/out" 2>"$work/err" &
  pid=$!
  wait_for 300 logged " watching: $port" || fail "the watch did not start"
}

"$sim" add "$port" --modem dead --boot-ms 0 >/dev/null

# 1. /reset whose release the driver refuses.
status=0
"$wine" "$program" /reset "$port" /low-ms 12000 >"$work/out" 2>"$work/err" &
pid=$!
refuse_in_hold
wait "$pid" || status=$?
pid=
[ "$status" -eq 12 ] || fail "/reset ended with exit code $status, not 12, with GPIO 2 held low"
! pin_high || fail "the test's premise: GPIO 2 should still be low"
last=$(tail -n 1 "$work/err" | tr -d '\r')
[[ "$last" == "$port: GPIO 2 is left low: GPIO 2 could not be read back after "*"; the modem is held in reset until the release is written" ]] ||
  fail "the last line does not say the pin is left low: $last"
! grep -qi "released" "$work/out" "$work/err" || fail "a line says released"
echo "PASS: /reset with a refused release: the last line says GPIO 2 is left low, exit code 12"

# 2. /watch: the same refusal; no "released", no back-off, exit code 12 on Ctrl+C.
"$sim" set "$port" --mode normal >/dev/null
"$wine" "$program" /reset "$port" >/dev/null 2>&1 || fail "the pin could not be released for the next case"
"$sim" clear "$port" >/dev/null
start_watch /every 1 /misses 1 /low-ms 12000 /wait-ready 1
refuse_in_hold
wait_for 300 logged " pin: $port: the reset failed .*: the modem is held in reset" || fail "no line says the pin is held"
wait_for 100 logged " reset: GPIO 2 is still low on $port: the modem is held in reset; no back-off" ||
  fail "no line says the watch does not back off"
stop_watch 12
logged " stopped: watching $port ended: told to end \(Ctrl\+C\) after [0-9]+ checks?; GPIO 2 is left low" ||
  fail "the stop line does not say GPIO 2 is left low"
! logged "released" || fail "a line says released"
! logged " backoff: " || fail "the watch backed off from a modem it holds in reset"
! pin_high || fail "the test's premise: GPIO 2 should still be low"
echo "PASS: /watch with a refused release: the pin held said, no back-off, exit code 12"

# 3. The driver answers again: the watch finds the pin low at a look and releases it.
"$sim" clear "$port" >/dev/null
start_watch /every 1 /misses 1 /low-ms 3000 /wait-ready 10
wait_for 100 logged " undecided: " || fail "no check while the driver refuses"
"$sim" set "$port" --mode normal --modem normal --boot-ms 1500 >/dev/null
wait_for 300 logged " pin: $port: GPIO 2 was found held low .*released it, GPIO 2 reads high" ||
  fail "the pin was not released once the driver answered"
pin_high || fail "GPIO 2 low after the release"
wait_for 300 logged " back: $port answered AT .*after the reset, which helped" || fail "the modem was not waited for and seen back"
stop_watch 0
! logged " miss: " || fail "the modem's boot after the release counted as a miss"
echo "PASS: a pin held low is released at a later look, the boot after it waited for, no miss"

# 4. GPIO 2 found held low at start (a reset ended outright): released, the boot waited for.
"$sim" set "$port" --modem normal --boot-ms 2500 >/dev/null
"$wine" "$program" /reset "$port" /low-ms 30000 >"$work/reset" 2>&1 &
resetter=$!
wait_for 300 in_hold || fail "the reset did not start its hold"
kill -KILL "$resetter"; wait "$resetter" 2>/dev/null || true
wait_for 100 eval '! pin_high' || fail "GPIO 2 is not low after the outright end"
"$sim" clear "$port" >/dev/null
start_watch /every 1 /misses 1 /wait-ready 10
wait_for 300 logged " back: $port answered AT" || fail "the modem was not seen back"
stop_watch 0
logged " pin: $port: GPIO 2 was found held low" || fail "the held pin was not released at start"
logged " reset: $port: the modem answered OK" || fail "the boot was not waited for"
! logged " miss: " || fail "the modem's boot after the release counted as a miss"
echo "PASS: GPIO 2 held low at start: released, the boot waited for as after a reset, no miss"

# 5. A modem that answers once after each reset and then hangs.
"$sim" set "$port" --modem hang-after 1 --boot-ms 300 >/dev/null
"$sim" clear "$port" >/dev/null
start_watch /every 1 /misses 1 /wait-ready 1
wait_for 900 logged "the next reset's wait is 8 s" || fail "the wait did not double to 8 s"
stop_watch 0
logged " backoff: $port answered after the reset but did not answer AT" || fail "no line says the answer was no proof"
[ "$(count ' back: ')" -eq 0 ] || fail "a reset of a modem that hangs again was taken as having helped"
for wait in 2 4 8; do logged "the next reset's wait is $wait s" || fail "no wait of $wait s"; done
pin_high || fail "GPIO 2 low after the watch"
echo "PASS: a modem that answers once then hangs: no \"back\", each reset's wait doubles"

# 6. Told to end just as a check finds GPIO 2 held low (left so by a reset
# ended outright): the watch releases it all the same. The first look is
# refused, so only the check finds the pin; its GPIO read is delayed 2.9 s
# (within the 3 s bound), and Ctrl+C comes once a check has opened the port.
"$sim" set "$port" --mode normal --modem normal --boot-ms 300 >/dev/null
"$sim" clear "$port" >/dev/null
"$wine" "$program" /reset "$port" /low-ms 30000 >"$work/reset" 2>&1 &
resetter=$!
wait_for 300 in_hold || fail "the reset did not start its hold"
kill -KILL "$resetter"; wait "$resetter" 2>/dev/null || true
wait_for 100 eval '! pin_high' || fail "GPIO 2 is not low after the outright end"
"$sim" set "$port" --mode refuse >/dev/null
start_watch /every 1 /misses 1 /wait-ready 1
wait_for 300 logged " undecided: " || fail "no check while the driver refuses"
"$sim" set "$port" --mode delay --delay-ms 2900 >/dev/null
"$sim" clear "$port" >/dev/null
# A check has opened the port: its GPIO read is on its way for 2.9 s.
check_opened() { "$sim" log "$port" | grep -q "open granted"; }
wait_for 300 check_opened || fail "no check opened the port after the refusal"
stop_watch 0
"$sim" set "$port" --mode normal >/dev/null
logged " pin: $port: GPIO 2 was found held low .*released it, GPIO 2 reads high" ||
  fail "no line says the pin found held low was released"
pin_high || fail "GPIO 2 low after a watch told to end as it found the pin held low"
echo "PASS: told to end as a check found GPIO 2 held low: released all the same, exit code 0"
