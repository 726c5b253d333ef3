#!/usr/bin/env bash
# Ctrl+C during a reset's hold, made as a terminal makes it: a real SIGINT to
# the wine process running the 64-bit Kelvrane.com, which Wine delivers as
# CTRL_C_EVENT (only a Unix process can send it, hence a script). The reset
# must finish first: the release write (register 29 again) after the clear,
# then the close, GPIO 2 high on the device, and exit code 7. Against a late
# driver: Ctrl+C in the probe writes nothing, Ctrl+C after a hold kept in full
# says nothing of a hold cut short. Ctrl+C while /wait-ready waits for a modem
# that never answers ends the wait at once. Ctrl+C while /reset looks for
# its bridge by serial number ends it with its own code.
#   ctrl_c_test.sh KELVRANE_COM SIM_SH     (WINEPREFIX: a prefix with the simulated USB UART)
set -euo pipefail
program=$1 sim=$2
port=COM86
. "$(dirname "$0")/port_test_lib.sh"
fail() { echo "FAIL: $*" >&2; for f in out err log; do echo "--- $f" >&2; cat "$work/$f" >&2 2>/dev/null || true; done; exit 1; }


# interrupt_at TEXT ARGS...: runs the program with ARGS, sends Ctrl+C once
# TEXT is in its output (and $after seconds more), and leaves its exit code in $status.
after=0
interrupt_at() {
  local text=$1; shift
  "$wine" "$program" "$@" >"$work/out" 2>"$work/err" &
  pid=$!
  wait_for 600 grep -q "$text" "$work/out" || fail "\"$text\" never came"
  sleep "$after"
  kill -INT "$pid"
  wait_for 600 eval '! kill -0 $pid 2>/dev/null' || fail "Kelvrane.com went on after Ctrl+C at \"$text\""
  status=0
  wait "$pid" || status=$?
  pid=
}

"$sim" add "$port" >/dev/null
interrupt_at "holding GPIO 2 low for 8000 ms" /reset "$port" /low-ms 8000
"$sim" log "$port" >"$work/log"

[ "$status" -eq 7 ] || fail "exit code $status, not 7"
grep -q "^$port: told to end (Ctrl+C): the hold was cut short and the release written" "$work/out" \
  || fail "no line says the hold was cut short"
grep -q "^$port: step 4 of 4: wrote 0x0004 to register 29" "$work/out" || fail "no release line"
grep -q "^$port: GPIO 2 reads high" "$work/out" || fail "no line says GPIO 2 reads high after the release"
grep -q "^$port: closed" "$work/out" || fail "no closed line"
grep -q "^$port: the reset was told to end (Ctrl+C) and finished early" "$work/err" \
  || fail "standard error does not say the reset was told to end"

# The device's own record: the clear (register 30 = 0x1E), then the release
# (29 = 0x1D), then the close.
writes=$(grep -E "REG_WRITE_BLOCK|close" "$work/log" | sed -E 's/.*in: (..).*/\1/; s/.*close.*/close/' | tr '\n' ' ')
[ "$writes" = "1B 1D 1E 1D close " ] || fail "device saw: $writes"
state=$("$sim" peek "$port" 0 31 | tr -d "\r")
(( (state >> 2) & 1 )) || fail "register 31 reads $state: GPIO 2 is low"
echo "PASS: Ctrl+C cut the hold short; release written, port closed, GPIO 2 high, exit code 7"

# register_writes: the first byte (the register) of every register write the
# device saw, then "close".
register_writes() {
  "$sim" log "$port" >"$work/log"
  grep -E "REG_WRITE_BLOCK|close" "$work/log" | sed -E 's/.*in: (..).*/\1/; s/.*close.*/close/' | tr '\n' ' '
}

# A driver that answers every request 2.5 s late: Ctrl+C while the probe is on
# its way ends the run before anything is written to the pins.
"$sim" set "$port" --mode delay --delay-ms 2500 >/dev/null
"$sim" clear "$port" >/dev/null
interrupt_at "^$port: opened" /reset "$port" /low-ms 8000
[ "$status" -eq 7 ] || fail "exit code $status after Ctrl+C in the probe, not 7"
grep -q "^$port: told to end (Ctrl+C) before the reset began: nothing was written" "$work/out" \
  || fail "no line says nothing was written"
writes=$(register_writes)
[ "$writes" = "close " ] || fail "told to end in the probe, the device saw: $writes"
echo "PASS: Ctrl+C during the probe: nothing written, port closed, exit code 7"

# The hold kept in full (100 ms), then Ctrl+C while the late driver still
# holds the release: the hold was not cut short, and no line may say so.
"$sim" clear "$port" >/dev/null
after=1.2 interrupt_at "^$port: holding GPIO 2 low for 100 ms" /reset "$port" /low-ms 100
[ "$status" -eq 7 ] || fail "exit code $status after Ctrl+C in the release, not 7"
! grep -q "cut short" "$work/out" || fail "a line says the hold was cut short, but it was kept in full"
grep -q "^$port: step 4 of 4: wrote 0x0004 to register 29" "$work/out" || fail "no release line"
writes=$(register_writes)
[ "$writes" = "1B 1D 1E 1D close " ] || fail "told to end in the release, the device saw: $writes"
echo "PASS: Ctrl+C after a kept hold: no line says it was cut short, release written, exit code 7"

# A modem that never answers, and a wait far longer than this test may take.
"$sim" set "$port" --mode normal --modem dead >/dev/null
interrupt_at "waiting up to 300 s for the modem" /reset "$port" /wait-ready 300
[ "$status" -eq 7 ] || fail "exit code $status after Ctrl+C in the wait, not 7"
grep -q "^$port: told to end: stopped waiting for the modem" "$work/out" || fail "no line says the wait stopped"
grep -q "^$port: closed" "$work/out" || fail "no closed line after the stopped wait"
echo "PASS: Ctrl+C ended /wait-ready's wait; port closed, exit code 7"

# Ctrl+C while /reset looks for its bridge by serial number (a lookup that
# takes a while under Wine), sent at moments spread over it: once the
# program has said anything, it ends with its own code (7, told to end; or 0
# with the port closed, when the reset was over first), never with Windows'
# code for a process it ends itself (0 under Wine, after a lone "is COM86").
"$sim" set "$port" --mode normal --modem normal >/dev/null
for delay in 0.3 0.5 0.7 0.9 1.1 1.3 1.6 2.0; do
  "$wine" "$program" /reset "serial:KELV$port" >"$work/out" 2>"$work/err" &
  pid=$!
  sleep "$delay"
  kill -INT "$pid" 2>/dev/null || true
  wait_for 600 eval '! kill -0 $pid 2>/dev/null' || fail "Kelvrane.com went on after Ctrl+C at $delay s"
  status=0
  wait "$pid" || status=$?
  pid=
  # Said on standard output: Wine may write its own lines to standard error.
  said=$(cat "$work/out")
  [ -n "$said" ] || continue  # Windows was still starting the process: its code
  if grep -q "told to end" "$work/out" "$work/err"; then
    [ "$status" -eq 7 ] || fail "told to end at $delay s, exit code $status, not 7"
  else
    [ "$status" -eq 0 ] && grep -q "^$port: closed" "$work/out" ||
      fail "Ctrl+C at $delay s: exit code $status after it said only: $said"
  fi
done
echo "PASS: Ctrl+C while looking for serial:KELV$port: the program's own exit code whenever it had said anything"
