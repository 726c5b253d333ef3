#!/usr/bin/env bash
# Wine prefix helpers, sourced by the other scripts.
#   kelvrane_prefix_init DIR [headless]  prepares DIR as a Wine prefix and keeps
#                                        one wineserver alive for it
#   kelvrane_prefix_stop DIR             ends every Wine process of DIR
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="

kelvrane_prefix_init() {
  local dir=$1 headless=${2:-}
  export WINEPREFIX=$dir
  mkdir -p "$dir"
  if [ ! -f "$dir/system.reg" ]; then
    wineboot -i >"$dir.log" 2>&1 || { cat "$dir.log" >&2; return 1; }
  fi
  if [ "$headless" = headless ]; then
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >>"$dir.log" 2>&1
  else
    wine reg delete 'HKCU\Software\Wine\Drivers' /v Graphics /f >>"$dir.log" 2>&1 || true
  fi
  # Restarting wineserver makes the desktop process start again with the
  # graphics driver just chosen (until then windows may fail to open), and a
  # fresh prefix's service manager, which stays busy for a long time after
  # wineboot, then starts drivers within about a second.
  wineserver -k >/dev/null 2>&1 || true
  timeout 30 wineserver -w >/dev/null 2>&1 || true
  # One persistent wineserver makes each program start take a fraction of a second.
  wineserver -p >>"$dir.log" 2>&1 || true
  # The first program starts the prefix's services, which live on and keep
  # whatever output they were given: let them have the log, not a caller's pipe.
  wine cmd /c exit >>"$dir.log" 2>&1 || true
}

kelvrane_prefix_stop() {
  WINEPREFIX=$1 wineserver -k >/dev/null 2>&1 || true
  WINEPREFIX=$1 timeout 20 wineserver -w >/dev/null 2>&1 || true
}
