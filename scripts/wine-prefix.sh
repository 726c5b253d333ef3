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
    # A fresh prefix's service manager stays busy for a long time; a restarted
    # wineserver starts drivers within about a second.
    wineserver -k || true
    wineserver -w || true
  fi
  if [ "$headless" = headless ]; then
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >>"$dir.log" 2>&1
  else
    wine reg delete 'HKCU\Software\Wine\Drivers' /v Graphics /f >>"$dir.log" 2>&1 || true
  fi
  # One persistent wineserver makes each program start take a fraction of a second.
  wineserver -p >>"$dir.log" 2>&1 || true
}

kelvrane_prefix_stop() {
  WINEPREFIX=$1 wineserver -k >/dev/null 2>&1 || true
  WINEPREFIX=$1 timeout 20 wineserver -w >/dev/null 2>&1 || true
}
