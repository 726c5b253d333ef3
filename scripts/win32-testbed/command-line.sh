#!/usr/bin/env bash
# Sourced by checks.sh, inside the chroot: a shipped program's command line
# against the simulated device. Needs common.sh and the prefix's environment.
# Runs a shipped program with arguments; its output in $logs/NAME.out/.err.
run_shipped() {
  local exe=$1 name=$2
  shift 2
  local rc=0
  timeout 120 "$wine64" "$exe" "$@" >"$logs/$name.out" 2>"$logs/$name.err" || rc=$?
  tr -d '\r' <"$logs/$name.out" >"$logs/$name.txt"
  return $rc
}

# The register requests a port received, one "CODE bytes" a line.
register_requests() {
  "$root/scripts/sim.sh" log "$1" >"$logs/$1.log" 2>&1 || fail "sim.sh log $1 failed: $(cat "$logs/$1.log")"
  tr -d '\r' <"$logs/$1.log" | grep -E 'REG_(READ|WRITE)_(BLOCK|WIDE)' || true
}

# What a reset sends, one "CODE bytes" a line: the probe, the four writes and
# the read of the pin, as a chip answering 3 to the probe takes them.
reset_requests="REG_READ_BLOCK 10 00 00 00 01 00
REG_WRITE_BLOCK 1B 00 2C 00 00 00
REG_WRITE_BLOCK 1D 00 04 00 00 00
REG_WRITE_BLOCK 1E 00 04 00 00 00
REG_WRITE_BLOCK 1D 00 04 00 00 00
REG_READ_BLOCK 1F 00 00 00 00 00"

# The register requests of a port's log as "CODE bytes" lines.
request_lines() {
  register_requests "$1" | sed -E 's/^.*(REG_[A-Z_]+).*in:? *([0-9A-Fa-f ]{17}).*$/\1 \2/'
}

# The command line of a shipped program: /list first, which shows whether
# the 32-bit program runs at all, then /reset COM5 with exactly the probe,
# the four writes and the read of the pin, each answered with success.
check_command_line() {
  local exe=$1 rc=0
  local name
  name=$(basename "$exe")
  "$root/scripts/sim.sh" add COM5 >/dev/null

  run_shipped "$exe" list /list || rc=$?
  if [ $rc -ne 0 ] || ! grep -qx COM5 "$logs/list.txt"; then
    echo "--- output of $name /list (exit code $rc):" >&2
    cat "$logs/list.txt" "$logs/list.err" >&2
    if [ $rc -eq 126 ] || [ $rc -eq 53 ] || grep -qi 'bad exe format\|exec format\|not supported on this system' "$logs/list.err"; then
      fail "the 32-bit $name did not start under Wine (exit code $rc): the 32-bit loader or its emulation failed"
    fi
    fail "the 32-bit $name /list did not list COM5 with exit code 0 (exit code $rc)"
  fi
  say "$name /list: exit code 0, lists $(tr '\n' ' ' <"$logs/list.txt")"

  "$root/scripts/sim.sh" clear COM5 >/dev/null
  rc=0
  run_shipped "$exe" reset /reset COM5 || rc=$?
  [ $rc -eq 0 ] || { echo "--- output of $name /reset COM5 (exit code $rc):" >&2; cat "$logs/reset.txt" "$logs/reset.err" >&2
                     fail "$name /reset COM5 ended with exit code $rc"; }
  local seen succeeded
  seen=$(request_lines COM5)
  succeeded=$(register_requests COM5 | grep -c -- '-> STATUS_SUCCESS' || true)
  if [ "$seen" != "$reset_requests" ] || [ "$succeeded" -ne 6 ]; then
    echo "--- expected register requests:" >&2; echo "$reset_requests" >&2
    echo "--- the device's log of COM5:" >&2; cat "$logs/COM5.log" >&2
    fail "$name /reset COM5 did not send exactly the expected register requests"
  fi
  say "$name /reset COM5: exit code 0, the device logged the probe, the four writes and the pin read"
  "$root/scripts/sim.sh" remove COM5 >/dev/null
}

# Bridges named by their serial number: /list /ids with a bridge plugged in
# with a serial number and one without, exactly; the first moved to another
# COM number and reset there by /reset serial:..., with nothing sent to its
# old port; an unknown serial number refused with exit code 3, nothing sent.
check_serial_numbers() {
  local exe=$1 rc=0 name expected
  name=$(basename "$exe")
  "$root/scripts/sim.sh" remove --all >/dev/null
  "$root/scripts/sim.sh" add COM6 --serial tb32a >/dev/null
  "$root/scripts/sim.sh" add COM8 --no-serial >/dev/null
  run_shipped "$exe" ids /list /ids || rc=$?
  expected=$(printf 'COM6\tTB32A\tF055:4B56\tPort_#0001.Hub_#0001\nCOM8\t-\tF055:4B56\tPort_#0002.Hub_#0001')
  if [ $rc -ne 0 ] || [ "$(cat "$logs/ids.txt")" != "$expected" ]; then
    echo "--- expected:" >&2; echo "$expected" >&2
    echo "--- output of $name /list /ids (exit code $rc):" >&2; cat "$logs/ids.txt" "$logs/ids.err" >&2
    fail "$name /list /ids did not list the two bridges exactly"
  fi
  say "$name /list /ids: exit code 0, COM6 with its serial number, COM8 without one"

  "$root/scripts/sim.sh" set COM6 --mode vanish >/dev/null
  "$root/scripts/sim.sh" add COM7 --serial TB32A >/dev/null
  for port in COM6 COM7 COM8; do "$root/scripts/sim.sh" clear "$port" >/dev/null; done
  rc=0
  run_shipped "$exe" by-serial /reset serial:tb32a || rc=$?
  if [ $rc -ne 0 ] || [ "$(head -n 1 "$logs/by-serial.txt")" != "serial:tb32a is COM7" ] ||
     [ "$(request_lines COM7)" != "$reset_requests" ] || [ -n "$(request_lines COM6)$(request_lines COM8)" ]; then
    echo "--- output of $name /reset serial:tb32a (exit code $rc):" >&2
    cat "$logs/by-serial.txt" "$logs/by-serial.err" >&2
    echo "--- the device's logs of COM7 and COM6:" >&2; cat "$logs/COM7.log" "$logs/COM6.log" >&2
    fail "$name /reset serial:tb32a did not reset the moved bridge on COM7 alone"
  fi
  say "$name /reset serial:tb32a: exit code 0, the bridge moved to COM7 got the reset, COM6 nothing"

  for port in COM7 COM8; do "$root/scripts/sim.sh" clear "$port" >/dev/null; done
  rc=0
  run_shipped "$exe" unknown-serial /reset serial:NONE32 || rc=$?
  expected="serial:NONE32: no present bridge has this serial number (/list /ids shows the serial numbers)."
  if [ $rc -ne 3 ] || [ "$(tr -d '\r' <"$logs/unknown-serial.err")" != "$expected" ] ||
     [ -s "$logs/unknown-serial.txt" ] || [ -n "$(request_lines COM7)$(request_lines COM8)" ]; then
    echo "--- output of $name /reset serial:NONE32 (exit code $rc):" >&2
    cat "$logs/unknown-serial.txt" "$logs/unknown-serial.err" >&2
    fail "$name /reset serial:NONE32 was not refused with exit code 3 and nothing sent"
  fi
  say "$name /reset serial:NONE32: exit code 3, its message, nothing sent"
  "$root/scripts/sim.sh" remove --all >/dev/null
}

# /check against a modem that answers and one that does not (the plugin's
# line and codes), then a short /watch against a modem that hangs after its
# first answer: it is reset once (the modem answers for good from that boot
# on) and comes back, and the log file says so line by line. SIGINT does not
# reach an emulated console program, so Kelvrane.exe is ended by the end of
# the session (its log says why it stopped) and Kelvrane.com outright, as the
# Task Scheduler's "End" does; either way GPIO 2 is left high.
check_check_and_watch() {
  local exe=$1 rc=0 name line
  name=$(basename "$exe")
  "$root/scripts/sim.sh" remove --all >/dev/null
  "$root/scripts/sim.sh" add COM5 --boot-ms 0 >/dev/null
  run_shipped "$exe" check-ok /check COM5 || rc=$?
  line=$(cat "$logs/check-ok.txt")
  if [ $rc -ne 0 ] || ! [[ "$line" =~ ^MODEM\ OK\ -\ COM5\ answered\ AT\ in\ [0-9]+\.[0-9]{3}\ s\ \|\ time=[0-9]+\.[0-9]{3}s\;\;\;0$ ]]; then
    fail "$name /check COM5 gave exit code $rc and \"$line\", not 0 and MODEM OK"
  fi
  "$root/scripts/sim.sh" set COM5 --modem dead >/dev/null
  rc=0
  run_shipped "$exe" check-dead /check COM5 /timeout 1 || rc=$?
  line=$(cat "$logs/check-dead.txt")
  if [ $rc -ne 2 ] || ! [[ "$line" == "MODEM CRITICAL - COM5 did not answer AT within 1 s | time="* ]]; then
    fail "$name /check COM5 on a dead modem gave exit code $rc and \"$line\", not 2 and MODEM CRITICAL"
  fi
  say "$name /check COM5: exit code 0 and MODEM OK, 2 and MODEM CRITICAL for a dead modem"

  "$root/scripts/sim.sh" set COM5 --modem hang-after 1 --boot-ms 0 >/dev/null
  "$root/scripts/sim.sh" clear COM5 >/dev/null
  local log_file="$logs/watch logs/$name.log" watcher
  rm -f "$log_file"
  "$wine64" "$exe" /watch COM5 /every 1 /misses 1 /wait-ready 20 /log "$("$wine64" winepath -w "$log_file" 2>/dev/null)" \
    >"$logs/watch.out" 2>"$logs/watch.err" &
  watcher=$!
  # logged TEXT: waits at most 120 s for TEXT in the watch's log.
  logged() {
    local tenths=0
    until grep -q -- "$1" "$log_file" 2>/dev/null; do
      tenths=$((tenths + 1))
      if [ $tenths -gt 1200 ] || ! kill -0 "$watcher" 2>/dev/null; then
        kill -KILL "$watcher" 2>/dev/null || true
        echo "--- the log of $name /watch COM5 and its standard error:" >&2
        cat "$log_file" "$logs/watch.err" >&2 2>/dev/null || true
        fail "$name /watch: no \"$1\" in its log within 120 s"
      fi
      sleep 0.1
    done
  }
  logged "resetting the modem"
  # From the reset's boot on, the modem answers for good: one reset only.
  "$root/scripts/sim.sh" set COM5 --modem normal --boot-ms 0 >/dev/null
  logged "is back after the reset"
  if [ "$name" = Kelvrane.exe ]; then
    timeout 60 "$wine64" wineboot --end-session >/dev/null 2>&1 || true
  else
    kill -KILL "$watcher" 2>/dev/null || true
  fi
  local tenths=0
  while kill -0 "$watcher" 2>/dev/null; do
    tenths=$((tenths + 1))
    if [ $tenths -gt 600 ]; then kill -KILL "$watcher" 2>/dev/null || true; fail "$name /watch went on after it was ended"; fi
    sleep 0.1
  done
  wait "$watcher" 2>/dev/null || true
  grep -q "miss: 1 of 1: COM5 did not answer AT" "$log_file" || fail "$name /watch logged no miss"
  if [ "$name" = Kelvrane.exe ]; then
    grep -q "stopped: watching COM5 ended: told to end" "$log_file" ||
      { echo "--- the log of $name /watch COM5:" >&2; cat "$log_file" >&2; fail "$name /watch's log does not say why it stopped"; }
  fi
  local resets
  resets=$(request_lines COM5 | grep -c "REG_WRITE_BLOCK 1B" || true)
  [ "$resets" -eq 1 ] || fail "$name /watch reset the modem $resets times, not once"
  local state
  state=$("$root/scripts/sim.sh" peek COM5 0 31 | tr -d '\r')
  (( (state >> 2) & 1 )) || fail "$name /watch left GPIO 2 low"
  say "$name /watch COM5: a hung modem reset once and back, the log file written, GPIO 2 high when it was ended"
  "$root/scripts/sim.sh" remove --all >/dev/null
}
