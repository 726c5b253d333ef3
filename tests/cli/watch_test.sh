#!/usr/bin/env bash
# /watch against the simulated modem, with a period of a second, as a person
# runs it at a prompt: the 64-bit Kelvrane.com under Wine, ended by a real
# SIGINT (Ctrl+C). Each case reads the watch's own log (standard output and
# its /log file) and the device's log:
#   a modem that hangs is reset once and comes back;
#   a modem that never comes back: each reset's wait doubles, the resets
#     grow apart (no reset loop);
#   a bridge pulled out and plugged in again: "not there" once, "there again"
#     once, no miss, no reset, and the checks go on;
#   a port held by another program: "in use" once, no miss, no reset;
#   GPIO 2 left held low by a run ended outright: released first;
#   Ctrl+C in the middle of a reset: the release is the last write, the port
#     closed, the log says why it stopped;
#   /log in a folder that does not exist yet, rotated at 1 MB keeping one old file;
#   serial:TEXT followed to another COM number when the bridge comes back there;
#   a log that cannot be written at start: exit code 8;
#   standard output lost with a /log file: every line in the file, exit code 0;
#   a serial number no bridge has: one line that names it once.
#   watch_test.sh KELVRANE_COM SIM_SH     (WINEPREFIX: a prefix with the simulated USB UART)
set -euo pipefail
program=$1 sim=$2
port=COM88 other_ports=COM89
. "$(dirname "$0")/port_test_lib.sh"
fail() {
  echo "FAIL: $*" >&2
  echo "--- the last watch's standard output (its log):" >&2; cat "$work/out" >&2 2>/dev/null || true
  echo "--- its standard error:" >&2; cat "$work/err" >&2 2>/dev/null || true
  echo "--- the device's last log read:" >&2; cat "$work/device" >&2 2>/dev/null || true
  exit 1
}

logged() { grep -q -- "$1" "$work/out"; }
count() { grep -c -- "$1" "$work/out" || true; }

# start_watch ARGS...: the watch in the background, its output in $work/out.
start_watch() {
  : >"$work/out"
  "$wine" "$program" /watch "$port" "$@" >"$work/out" 2>"$work/err" &
  pid=$!
  wait_for 300 logged "watching: $port, " || fail "the watch did not start"
}
# stop_watch: Ctrl+C; the watch must end by itself with exit code 0.
stop_watch() {
  kill -INT "$pid"
  wait_for 600 eval '! kill -0 $pid 2>/dev/null' || fail "the watch went on after Ctrl+C"
  status=0
  wait "$pid" || status=$?
  pid=
  [ "$status" -eq 0 ] || fail "exit code $status after Ctrl+C, not 0"
  logged "stopped: watching $port ended: told to end (Ctrl+C)" || fail "the log does not say why it stopped"
}
# The first byte (the register) of every register write the device saw, and "close".
register_writes() {
  "$sim" log "$port" >"$work/device"
  grep -E "REG_WRITE_BLOCK|close" "$work/device" | sed -E 's/.*in: (..).*/\1/; s/.*close.*/close/' | tr '\n' ' '
}
opens() { "$sim" log "$port" | grep -c " open" || true; }

# Every line: the local time with its offset, then the event.
stamp='^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2} '

# 1. A modem that hangs after two answers: two misses, one reset, back.
"$sim" add "$port" --modem hang-after 2 --boot-ms 500 >/dev/null
log_file="$work/logs/not yet/watch.log"
start_watch /every 1 /misses 2 /wait-ready 10 /log "$(winepath -w "$log_file")"
wait_for 300 logged "back: $port answered AT in .*: the modem is back after the reset, which helped" \
  || fail "the hung modem was not brought back"
stop_watch
grep -q "miss: 1 of 2: $port did not answer AT within 2 s" "$work/out" || fail "no first miss"
grep -q "miss: 2 of 2: $port did not answer AT within 2 s; resetting the modem" "$work/out" || fail "no reset decision"
grep -q "reset: $port: reset made" "$work/out" || fail "no reset line"
grep -q "reset: $port: the modem answered OK .* s after GPIO 2 was released" "$work/out" || fail "no OK after the reset"
[ "$(count 'resetting the modem')" -eq 1 ] || fail "more than one reset for one hang"
[ "$(grep -cvE "$stamp" "$work/out")" -eq 0 ] || fail "a line without its local time"
[ -f "$log_file" ] || fail "the log file (and its folder) was not made"
diff <(tr -d '\r' <"$log_file") <(tr -d '\r' <"$work/out") >/dev/null || fail "the log file differs from the output"
writes=$(register_writes)
[ "$(grep -o '1B 1D 1E 1D' <<<"$writes" | wc -l)" -eq 1 ] || fail "the device saw: $writes"
pin_high || fail "GPIO 2 low after the watch"
echo "PASS: a hung modem: two misses, one reset, back; every line stamped; the log file made and the same"

# 2. A modem that never comes back: the waits double, the resets grow apart.
"$sim" set "$port" --modem dead --boot-ms 0 >/dev/null
"$sim" clear "$port" >/dev/null
start_watch /every 1 /misses 1 /wait-ready 1
wait_for 1500 logged "the next reset's wait is 16 s" || fail "the back-off did not reach 16 s"
stop_watch
for wait in 2 4 8 16; do logged "the next reset's wait is $wait s" || fail "no wait of $wait s"; done
logged "backing off 1 s" && logged "backing off 3 s" || fail "no back-off without the port"
# The resets' first writes, from the device's clock (ms): each gap longer than the one before.
"$sim" log "$port" >"$work/device"
mapfile -t starts < <(grep "REG_WRITE_BLOCK" "$work/device" | grep "in: 1B" | awk '{print $2}')
[ "${#starts[@]}" -ge 4 ] || fail "only ${#starts[@]} resets"
[ "${#starts[@]}" -eq "$(count 'resetting the modem')" ] || fail "resets made and logged differ"
previous=0
for i in $(seq 1 $((${#starts[@]} - 1))); do
  gap=$(awk -v a="${starts[$((i - 1))]}" -v b="${starts[$i]}" 'BEGIN { printf "%d", b - a }')
  [ "$gap" -gt "$previous" ] || fail "reset $((i + 1)) came ${gap} ms after the one before, not later than ${previous} ms"
  previous=$gap
done
pin_high || fail "GPIO 2 low after the watch"
echo "PASS: a modem that never comes back: waits 2, 4, 8 s, resets ever further apart (${#starts[@]} resets)"

# 3. The bridge pulled out and plugged in again.
"$sim" set "$port" --modem normal >/dev/null
"$sim" clear "$port" >/dev/null
start_watch /every 1 /misses 1
wait_for 100 eval '[ "$(opens)" -ge 2 ]' || fail "no checks reached the port"
# Quiet while all is well: nothing but the first line.
[ "$(wc -l <"$work/out")" -eq 1 ] || fail "lines while all was well"
"$sim" set "$port" --mode vanish >/dev/null
wait_for 100 logged "port: $port is not there" || fail "the pulled bridge was not seen"
sleep 3
"$sim" set "$port" --mode normal >/dev/null
wait_for 100 logged "port: $port is there again: watching goes on" || fail "the bridge plugged in again was not seen"
before=$(opens)
wait_for 100 eval '[ "$(opens)" -gt "$before" ]' || fail "the checks did not go on"
stop_watch
[ "$(count 'is not there')" -eq 1 ] || fail "\"not there\" logged more than once"
[ "$(count 'there again')" -eq 1 ] || fail "\"there again\" logged more than once"
! logged " miss: " || fail "an absent port counted as a miss"
[ "$(register_writes | tr -d 'close ')" = "" ] || fail "a register was written"
echo "PASS: a bridge pulled out and plugged in: logged once each, no miss, no reset, checks go on"

# 4. A port held by another program.
"$sim" clear "$port" >/dev/null
start_watch /every 1 /misses 1
"$sim" hold "$port" 4 >"$work/holder" 2>&1 &
holder=$!
wait_for 100 logged "port: $port is in use by another program" || fail "the held port was not seen in use"
wait "$holder" || true
holder=
wait_for 100 logged "port: $port is no longer in use by another program" || fail "the end of the use was not seen"
stop_watch
[ "$(count 'is in use by another program; not a miss')" -eq 1 ] || fail "\"in use\" logged more than once"
! logged " miss: " || fail "a port in use counted as a miss"
[ "$(register_writes | tr -d 'close ')" = "" ] || fail "a register was written"
echo "PASS: a port held by another program: in use once, no miss, no reset"

# 5. GPIO 2 left held low by a reset ended outright (kill -KILL in its hold).
"$wine" "$program" /reset "$port" /low-ms 30000 >"$work/reset" 2>&1 &
resetter=$!
wait_for 300 grep -q "holding GPIO 2 low" "$work/reset" || fail "the reset did not start its hold"
{ kill -KILL "$resetter"; wait "$resetter"; } 2>/dev/null || true   # meant: no "Killed" report
wait_for 100 eval '! pin_high' || fail "GPIO 2 is not low after the outright end"
"$sim" clear "$port" >/dev/null
start_watch /every 1
wait_for 100 logged "pin: $port: GPIO 2 was found held low" || fail "the held pin was not released at start"
stop_watch
pin_high || fail "GPIO 2 still low"
writes=$(register_writes)
[ "${writes%% *}" = "1D" ] || fail "the first write was not the release: $writes"
echo "PASS: GPIO 2 left held low at start: released first and logged"

# 6. Ctrl+C in the middle of a reset's 8 s hold.
"$sim" set "$port" --modem dead >/dev/null
"$sim" clear "$port" >/dev/null
start_watch /every 1 /misses 1 /low-ms 8000
wait_for 300 logged "resetting the modem (GPIO 2 low for 8000 ms)" || fail "no reset began"
sleep 1.5
stop_watch
logged "reset: $port: told to end during the reset: GPIO 2 released (it reads high" || fail "no line says the reset was cut short"
# The check that called for the reset counts.
logged "told to end (Ctrl+C) after 1 check" || fail "the stop line does not count the check that led to the reset"
writes=$(register_writes)
[ "$writes" != "${writes%1E 1D close }" ] || fail "the release and the close were not the last: $writes"
pin_high || fail "GPIO 2 low after Ctrl+C"
echo "PASS: Ctrl+C during a reset: released last, port closed, the log says why it stopped"

# 7. The log rotated at 1 MB, one old file kept.
"$sim" set "$port" --modem normal >/dev/null
rot="$work/rotate/watch.log"
mkdir -p "$work/rotate"
head -c $((1024 * 1024 - 10)) /dev/zero | tr '\0' 'x' >"$rot"
echo "the oldest" >"$rot.1"
start_watch /every 60 /log "$(winepath -w "$rot")"
stop_watch
[ "$(head -c 10 "$rot.1")" = "xxxxxxxxxx" ] || fail "the full log was not kept as the old file"
[ "$(stat -c %s "$rot")" -lt 4096 ] || fail "the new log is not a fresh file"
grep -q "stopped: watching" "$rot" || fail "the new log lacks the last line"
[ ! -e "$rot.2" ] || fail "more than one old file"
echo "PASS: the log rotated at 1 MB, one old file kept"

# 8. serial:TEXT, resolved at every look: the bridge pulled out and plugged
# in again as another COM port is watched there.
"$sim" remove "$port" >/dev/null
"$sim" add "$port" --serial WATCH88 >/dev/null
moved=COM89
start_watch_named() {
  : >"$work/out"
  "$wine" "$program" /watch "$@" >"$work/out" 2>"$work/err" &
  pid=$!
  wait_for 300 logged "watching: serial:watch88, " || fail "the watch did not start"
}
start_watch_named serial:watch88 /every 1 /misses 1
wait_for 100 eval '[ "$(opens)" -ge 2 ]' || fail "no checks reached the bridge"
"$sim" set "$port" --mode vanish >/dev/null
wait_for 100 logged "port: serial:watch88 is not there" || fail "the pulled bridge was not seen"
"$sim" add "$moved" --serial WATCH88 >/dev/null
wait_for 100 logged "port: serial:watch88 is there again as $moved: watching goes on" || fail "the bridge on $moved was not found"
wait_for 100 eval '[ "$("$sim" log "$moved" | grep -c " open" || true)" -ge 1 ]' || fail "no check reached $moved"
stop_watch_named() {
  kill -INT "$pid"
  wait_for 600 eval '! kill -0 $pid 2>/dev/null' || fail "the watch went on after Ctrl+C"
  wait "$pid" || fail "the watch ended with a failure"
  pid=
}
stop_watch_named
"$sim" remove "$moved" >/dev/null
! logged " miss: " || fail "the moved bridge counted as a miss"
echo "PASS: serial:TEXT followed the bridge from $port to $moved, no miss"

# 9. A log that cannot be written (its folder would be inside a file): the
# watch does not start, says why, exit code 8, nothing sent to the port.
: >"$work/a file"
status=0
"$wine" "$program" /watch "$port" /log "$(winepath -w "$work/a file")\\sub\\watch.log" >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 8 ] || fail "exit code $status for a log that cannot be written, not 8"
grep -q "^Cannot make the log's folder .*sub: " "$work/err" || fail "standard error does not say why"
[ ! -s "$work/out" ] || fail "the watch started"
echo "PASS: a log that cannot be written: exit code 8, why on standard error, no watch"

# 10. Standard output lost (a full device) while the lines go to a /log file:
# not a failure of the watch; standard error says it once; Ctrl+C gives 0.
# The file named relative to the current folder: the log states it in full.
full_log="$work/full/watch.log"
(cd "$work" && exec "$wine" "$program" /watch "$port" /every 1 /log 'full\watch.log' >/dev/full 2>"$work/err") &
pid=$!
wait_for 300 eval 'grep -q "watching: $port, " "$full_log" 2>/dev/null' || fail "the watch did not start its log"
kill -INT "$pid"
wait_for 600 eval '! kill -0 $pid 2>/dev/null' || fail "the watch went on after Ctrl+C"
status=0
wait "$pid" || status=$?
pid=
cp "$full_log" "$work/out"
[ "$status" -eq 0 ] || fail "exit code $status with standard output lost and a log file, not 0"
logged "stopped: watching $port ended: told to end (Ctrl+C)" || fail "the log file lacks the stop line"
grep -qF "watching: the log goes to $(winepath -w "$work")\\full\\watch.log" "$work/out" \
  || fail "the first lines do not state the log's full path"
[ "$(grep -c "A result line could not be written to the output: .*the watch's lines went to its log" "$work/err")" -eq 1 ] \
  || fail "standard error does not say once that the output was lost"
echo "PASS: standard output lost with a /log file: every line in the file, said once, exit code 0"

# 11. A serial number no bridge has: the line names it once and reads as one sentence.
"$wine" "$program" /watch serial:NOSUCH /every 1 >"$work/out" 2>"$work/err" &
pid=$!
wait_for 300 logged "port: serial:NOSUCH " || fail "the watch did not say the bridge is not there"
stop_watch_named
line=$(grep "port: serial:NOSUCH " "$work/out" | tr -d '\r')
expected="port: serial:NOSUCH is not there: no present bridge has this serial number (/list /ids shows the serial numbers); not a miss, no reset until it is back"
[ "${line#* }" = "$expected" ] || fail "the line reads: ${line#* }"
echo "PASS: a serial number no bridge has: one line, the name once"
