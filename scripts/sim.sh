#!/usr/bin/env bash
# Drives the simulated USB UART (kelvsim.sys and simctl.exe) in the Wine
# prefix $WINEPREFIX, from the build in $KELVRANE_BUILD (default build/win64).
#   sim.sh install                  load the driver, keep the prefix's wineserver up (idempotent)
#   sim.sh add COM5 [--chip 0x0003] [--mode MODE] [--delay-ms N] [--modem MODEM]
#              [--boot-ms N] [--late-commands N] [--banner TEXT] [--after-answer TEXT]
#              [--pace-bytes N --pace-ms N] [--serial TEXT | --no-serial] [--vid N] [--pid N]
#              [--hub-port N]
#              [--chaos-seed N --chaos-refuse PCT --chaos-pending PCT --chaos-delay PCT]
#   sim.sh set COM5 [any of the options of add]
#   sim.sh say COM5 TEXT            the modem sends TEXT now (\r \n \t \\ \xHH escapes)
#   sim.sh hold COM5 SECONDS        keep the port open as another program would
#   sim.sh log COM5 | diagram COM5 | line COM5 | list | clear COM5 | peek COM5 BLOCK REG
#   sim.sh open COM5                whether the port opens for a program now
#   sim.sh remove COM5 | --all
#   sim.sh uninstall                unload and remove the driver
# MODE: normal refuse delay never fail-commstate fail-timeouts vanish chaos (each
# register request refused, left pending or delayed up to --delay-ms by seeded draws)
# MODEM (the modem on the line): normal dead error late, or hang-after N (answers
# N command lines after each boot, then nothing until reset); boot 2000 ms by default;
# it sends its banner when a boot ends and the after-answer text after each
# OK or ERROR; its bytes reach the port --pace-bytes at a time, --pace-ms apart
# add plugs a simulated bridge into the driver's bus and remove pulls it out
# (--mode vanish pulls it out too, keeping it known; another mode plugs it in).
# Each bridge is a USB device USB\VID_F055&PID_4B56\<serial number> (the
# simulator's own IDs; --vid/--pid change them) on hub port Port_#000n.Hub_#0001
# (n by its slot, or --hub-port N);
# --serial sets the serial number (default KELV and the port name, KELVCOM5),
# --no-serial plugs one without (a made-up instance ID with &, as Windows gives).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVRANE_BUILD:-$root/build/win64}
service=kelvsim
# The bus the ports plug into: a root-enumerated device whose driver is the
# service (the System setup class; without a class Wine never adds it).
bus_key='HKEY_LOCAL_MACHINE\System\CurrentControlSet\Enum\ROOT\KELVSIM\0000'
system_class='{4d36e97d-e325-11ce-bfc1-08002be10318}'
old_ports_key='HKEY_LOCAL_MACHINE\System\CurrentControlSet\Enum\ROOT\PORTS'
sys_file=$build/sim/kelvsim.sys
simctl=$build/sim/simctl.exe
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
# The loader and server: the machine's own unless the caller names others
# (where /usr/bin/wine would register the driver's service as a 32-bit one).
wine=${KELVRANE_WINE:-wine}
wineserver=${KELVRANE_WINESERVER:-wineserver}

die() { echo "sim.sh: $*" >&2; exit 1; }

usage() {
  sed -n '2,29p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

[ $# -ge 1 ] || usage
[ -n "${WINEPREFIX:-}" ] || die "WINEPREFIX is not set: say which Wine prefix holds the simulated device"
[ -f "$WINEPREFIX/system.reg" ] || die "$WINEPREFIX is not a prepared Wine prefix (no system.reg)"

# Wine's background processes inherit the caller's output; writing it to files
# keeps a caller that pipes this script's output from waiting for them.
run_wine() {
  local out err rc=0
  out=$(mktemp) err=$(mktemp)
  timeout 180 "$wine" "$@" >"$out" 2>"$err" || rc=$?
  cat "$out"
  cat "$err" >&2
  rm -f "$out" "$err"
  return $rc
}

service_state() {
  # Prints RUNNING, STOPPED, ... or nothing when the service does not exist.
  run_wine sc query "$service" 2>/dev/null | tr -d '\r' | awk '/STATE/ {print $4}' || true
}

need_build() {
  [ -f "$sys_file" ] || die "no driver at $sys_file: build first (or set KELVRANE_BUILD)"
  [ -f "$simctl" ] || die "no control tool at $simctl: build first (or set KELVRANE_BUILD)"
}

# Ends the prefix's Wine processes and starts a persistent wineserver again.
restart_wineserver() {
  "$wineserver" -k >/dev/null 2>&1 || true
  timeout 30 "$wineserver" -w >/dev/null 2>&1 || true
  "$wineserver" -p >/dev/null 2>&1 || true
}

# Both values of the bus device in one registry import (one Wine program).
# The same import takes out the ports that the simulator, before it was a bus,
# wrote into the registry (ROOT\PORTS): left in a kept prefix, discovery
# would list them whether plugged in or not.
register_bus() {
  local file rc=0
  file=$(mktemp --suffix=.reg)
  printf 'REGEDIT4\r\n\r\n[-%s]\r\n\r\n[%s]\r\n"Service"="%s"\r\n"ClassGUID"="%s"\r\n' \
    "$old_ports_key" "$bus_key" "$service" "$system_class" >"$file"
  run_wine reg import "Z:${file//\//\\}" >/dev/null 2>&1 || rc=$?
  rm -f "$file"
  return $rc
}

install() {
  need_build
  # The driver lives only as long as the prefix's wineserver, which otherwise
  # ends a few seconds after the last program; keep it running (end it with
  # wineserver -k).
  "$wineserver" -p >/dev/null 2>&1 || true
  local target="$WINEPREFIX/drive_c/windows/system32/drivers/$service.sys"
  local state
  state=$(service_state)
  if [ "$state" = RUNNING ] && cmp -s "$sys_file" "$target"; then
    run_wine "$simctl" wait 30 || die "driver $service runs but its control device does not open"
    echo "sim.sh: $service is already running"
    return 0
  fi
  if [ "$state" = RUNNING ]; then
    # Wine unloads no driver whose bus is up: replacing it takes a new session.
    restart_wineserver
  fi
  mkdir -p "$(dirname "$target")"
  cp "$sys_file" "$target"
  if [ -z "$state" ]; then
    run_wine sc create "$service" type= kernel start= demand \
      binPath= 'C:\windows\system32\drivers\kelvsim.sys' >/dev/null \
      || die "cannot create the service $service"
  fi
  # Also in a prefix whose driver came from before it was a bus.
  register_bus || die "cannot register the bus device $bus_key"
  # In a new session Wine loads the bus's driver by itself.
  run_wine sc start "$service" >/dev/null 2>&1 || [ "$(service_state)" = RUNNING ] \
    || die "cannot start the driver $service (see: wine sc query $service)"
  run_wine "$simctl" wait 60 || die "the driver $service started but its control device does not open"
  echo "sim.sh: $service installed and running"
}

uninstall() {
  local state
  state=$(service_state)
  if [ "$state" = RUNNING ]; then
    [ -f "$simctl" ] && run_wine "$simctl" remove --all || true
  fi
  if [ -n "$state" ]; then
    run_wine reg delete "$bus_key" /f >/dev/null 2>&1 || true
    # Wine unloads no driver whose bus is up: the session ends with it.
    if [ "$state" = RUNNING ]; then restart_wineserver; fi
    run_wine sc delete "$service" >/dev/null || die "cannot delete the service $service"
  fi
  rm -f "$WINEPREFIX/drive_c/windows/system32/drivers/$service.sys"
  echo "sim.sh: $service uninstalled"
}

command=$1
case "$command" in
  install) [ $# -eq 1 ] || usage; install ;;
  uninstall) [ $# -eq 1 ] || usage; uninstall ;;
  add|set|remove|log|diagram|line|list|clear|peek|say|open|hold)
    need_build
    run_wine "$simctl" "$@" ;;
  -h|--help|help) usage ;;
  *) echo "sim.sh: unknown command \"$command\"" >&2; usage ;;
esac
