#!/usr/bin/env bash
# Wine prefix helpers, sourced by the other scripts.
#   kelvrane_prefix_init DIR [headless]  prepares DIR as a Wine prefix and keeps
#                                        one wineserver alive for it
#   kelvrane_prefix_stop DIR             ends every Wine process of DIR
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
# The loader and server: the machine's own unless the caller names others
# (scripts/test-win32.sh names the 64-bit ones of its chroot).
KELVRANE_WINE=${KELVRANE_WINE:-wine}
KELVRANE_WINESERVER=${KELVRANE_WINESERVER:-wineserver}

kelvrane_prefix_init() {
  local dir=$1 headless=${2:-}
  export WINEPREFIX=$dir
  mkdir -p "$dir"
  if [ ! -f "$dir/system.reg" ]; then
    "$KELVRANE_WINE" wineboot -i >"$dir.log" 2>&1 || { cat "$dir.log" >&2; return 1; }
  fi
  if [ "$headless" = headless ]; then
    "$KELVRANE_WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >>"$dir.log" 2>&1
  else
    "$KELVRANE_WINE" reg delete 'HKCU\Software\Wine\Drivers' /v Graphics /f >>"$dir.log" 2>&1 || true
  fi
  # Restarting wineserver makes the desktop process start again with the
  # graphics driver just chosen (until then windows may fail to open), and a
  # fresh prefix's service manager, which stays busy for a long time after
  # wineboot, then starts drivers within about a second.
  "$KELVRANE_WINESERVER" -k >/dev/null 2>&1 || true
  timeout 30 "$KELVRANE_WINESERVER" -w >/dev/null 2>&1 || true
  # One persistent wineserver makes each program start take a fraction of a second.
  "$KELVRANE_WINESERVER" -p >>"$dir.log" 2>&1 || true
  # The first program starts the prefix's services, which live on and keep
  # whatever output they were given: let them have the log, not a caller's pipe.
  "$KELVRANE_WINE" cmd /c exit >>"$dir.log" 2>&1 || true
}

kelvrane_prefix_stop() {
  WINEPREFIX=$1 "$KELVRANE_WINESERVER" -k >/dev/null 2>&1 || true
  WINEPREFIX=$1 timeout 20 "$KELVRANE_WINESERVER" -w >/dev/null 2>&1 || true
}
