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
  [ $rc -eq 0 ] || { cat "$logs/reset.txt" "$logs/reset.err" >&2; fail "$name /reset COM5 ended with exit code $rc"; }
  local seen expected succeeded
  seen=$(register_requests COM5 | sed -E 's/^.*(REG_[A-Z_]+).*in:? *([0-9A-Fa-f ]{17}).*$/\1 \2/')
  succeeded=$(register_requests COM5 | grep -c -- '-> STATUS_SUCCESS' || true)
  expected="REG_READ_BLOCK 10 00 00 00 01 00
REG_WRITE_BLOCK 1B 00 2C 00 00 00
REG_WRITE_BLOCK 1D 00 04 00 00 00
REG_WRITE_BLOCK 1E 00 04 00 00 00
REG_WRITE_BLOCK 1D 00 04 00 00 00
REG_READ_BLOCK 1F 00 00 00 00 00"
  if [ "$seen" != "$expected" ] || [ "$succeeded" -ne 6 ]; then
    echo "--- expected register requests:" >&2; echo "$expected" >&2
    echo "--- the device's log of COM5:" >&2; cat "$logs/COM5.log" >&2
    fail "$name /reset COM5 did not send exactly the expected register requests"
  fi
  say "$name /reset COM5: exit code 0, the device logged the probe, the four writes and the pin read"
  "$root/scripts/sim.sh" remove COM5 >/dev/null
}
