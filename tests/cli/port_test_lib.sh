# Sourced by the scripts that run the program against simulated ports. Set
# program, sim and port first (other_ports: more ports the script plugs in).
# Gives wine, a fresh folder work, the background processes pid and holder
# (killed on every way out, with the ports pulled and work deleted),
# wait_for, stop_watch and pin_high. A script with more to undo defines its
# own cleanup after sourcing this and calls port_test_cleanup from it.
wine=${KELVRANE_WINE:-wine}
work=$(mktemp -d)
pid=
holder=
other_ports=${other_ports:-}
port_test_cleanup() {
  local p
  for p in "$pid" "$holder"; do
    if [ -n "$p" ] && kill -0 "$p" 2>/dev/null; then kill -KILL "$p" 2>/dev/null || true; fi
  done
  for p in "$port" $other_ports; do "$sim" remove "$p" >/dev/null 2>&1 || true; done
  rm -rf "$work"
}
cleanup() { port_test_cleanup; }
trap cleanup EXIT

# wait_for TENTHS COMMAND...: the command, tried every tenth of a second for
# at most TENTHS tenths, then once more for its status.
wait_for() {
  local tenths=$1; shift
  for _ in $(seq 1 "$tenths"); do "$@" && return 0; sleep 0.1; done
  "$@"
}

# stop_watch CODE: Ctrl+C to the program at $pid, which must end by itself
# with exit code CODE.
stop_watch() {
  kill -INT "$pid"
  wait_for 600 eval '! kill -0 $pid 2>/dev/null' || fail "the watch went on after Ctrl+C"
  local status=0
  wait "$pid" || status=$?
  pid=
  [ "$status" -eq "$1" ] || fail "exit code $status after Ctrl+C, not $1"
}

# GPIO 2's level on $port, from the device's register 31.
pin_high() { local s; s=$("$sim" peek "$port" 0 31 | tr -d '\r'); (( (s >> 2) & 1 )); }
