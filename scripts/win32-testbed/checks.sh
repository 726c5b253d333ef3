#!/usr/bin/env bash
# Inside the chroot: a fresh prefix with the simulated USB UART, then the
# checks of each shipped file. Each check says when it starts and how long
# it took last time, and keeps its own time for the next run.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/win32-testbed/common.sh"
. "$here/command-line.sh"
. "$here/gtests.sh"
. "$here/prefix.sh"

# timed NAME TYPICAL_SECONDS COMMAND...
timed() {
  local name=$1 typical=$2 started=$SECONDS
  local record="$timings/${1//[^A-Za-z0-9.]/-}"
  shift 2
  say "$name: starting (about $(cat "$record" 2>/dev/null || echo "$typical") s)"
  "$@"
  mkdir -p "$timings"
  echo $((SECONDS - started)) >"$record"
}

timed "prefix and simulated USB UART" 40 prefix_prepare

for file in "${shipped[@]}"; do
  exe="$dist/$file"
  started=$SECONDS
  case "$file" in
    Kelvrane.exe)
      timed "$file /list and /reset" 15 check_command_line "$exe"
      timed "$file /list /ids and /reset serial:TEXT" 15 check_serial_numbers "$exe"
      timed "$file /check and a short /watch" 30 check_check_and_watch "$exe"
      # cli_test also runs the console twin beside it, dist/Kelvrane.com,
      # against it and at Wine's cmd prompt in dist/ (ConsoleTwinTest).
      timed "cli_test against $file" 75 run_gtests "$exe" cli_test "*"
      timed "dialog_test against $file" 75 run_gtests "$exe" dialog_test "*"
      ;;
    Kelvrane.com)
      timed "$file /list and /reset" 15 check_command_line "$exe"
      timed "$file /list /ids and /reset serial:TEXT" 15 check_serial_numbers "$exe"
      timed "$file /check and a short /watch" 30 check_check_and_watch "$exe"
      ;;
    *) fail "no checks are defined for $file" ;;
  esac
  say "$file: all checks passed in $((SECONDS - started)) s"
done
