#!/usr/bin/env bash
# Builds Kelvrane and starts the 64-bit Kelvrane.exe under Wine with a
# simulated USB UART on COM5 (chip value 0x0003) and a plain serial port on
# COM3 whose driver refuses register requests, on the user's display or, when
# there is none, on a virtual one (Xvfb). When the program ends it prints what
# COM5 received and the pin levels, with the modem's boot, as a timing diagram.
#   run.sh          a person drives the program (it says how to plug a
#                   simulated bridge in and pull it out from another terminal)
#   run.sh --auto   the typical run with no person present: restore, keep COM5,
#                   Connect, Modem Reset, Disconnect, a bridge plugged in on
#                   COM7 and pulled out again, About box, Close / Exit, with
#                   screenshots in build/run/ (minimised.png, disconnected.png,
#                   connected.png, reset.png, port-list.png, about.png), three
#                   message boxes in build/run/messages/, then the same run
#                   again at 144 DPI (150 %) with its screenshots in
#                   build/run/144dpi/, then Kelvrane.com /reset COM5
#                   /wait-ready 10, then a modem that hangs and Kelvrane.com
#                   /watch COM5 bringing it back (its log in build/run/watch.log)
# The Wine prefix (build/win64/prefix-run) and the build are kept, so a second
# run is quick. KELVRANE_BUILD names another 64-bit build folder to use;
# KELVRANE_SHOTS=DIR puts the screenshots in DIR/kelvrane-run, a folder of
# run.sh's own (what else DIR holds is left alone). Without a display the
# program runs on a virtual one that nobody sees, for at most
# KELVRANE_RUN_SECONDS (14400) s; a run ended that way exits with 124.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Folders the caller names are taken from where the caller stands.
[ -z "${KELVRANE_SHOTS:-}" ] || KELVRANE_SHOTS=$(realpath -m -- "$KELVRANE_SHOTS")
[ -z "${KELVRANE_BUILD:-}" ] || KELVRANE_BUILD=$(realpath -m -- "$KELVRANE_BUILD")
. "$root/scripts/environment.sh"
kelvrane_own_environment "$root"

usage() {
  # The comment at the top, up to the first line that is not one.
  awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0" >&2
  exit 2
}

auto=false
case "${1:-}" in
  "") ;;
  --auto) auto=true ;;
  -h|--help) usage ;;
  *) echo "run.sh: unknown argument \"$1\"" >&2; usage ;;
esac
[ $# -le 1 ] || usage
. "$root/scripts/safe-rm.sh"

# --auto's screenshots go to a folder of run.sh's own, emptied first:
# build/run, or kelvrane-run below KELVRANE_SHOTS, where a file marks it as
# made by run.sh. A kelvrane-run there without that mark, or a link, is
# someone else's: it is refused, never emptied.
shots_mark=.made-by-kelvrane-run.sh
if [ -n "${KELVRANE_SHOTS:-}" ]; then
  shots=${KELVRANE_SHOTS%/}/kelvrane-run
else
  shots=$root/build/run
fi
prepare_shots() {
  if [ -n "${KELVRANE_SHOTS:-}" ] && { [ -L "$shots" ] || { [ -e "$shots" ] && [ ! -f "$shots/$shots_mark" ]; }; }; then
    echo "run.sh: refusing to put the screenshots in $shots: it is there already and run.sh did not make it" \
         "(it holds no $shots_mark); move it away or name another KELVRANE_SHOTS" >&2
    exit 1
  fi
  kelvrane_safe_rm "$shots" || exit 1
  mkdir -p "$shots"
  : >"$shots/$shots_mark"
}
! $auto || prepare_shots

. "$root/scripts/deps.sh"
kelvrane_need_packages "${KELVRANE_BUILD_PACKAGES[@]}" "${KELVRANE_RUN_PACKAGES[@]}"
. "$root/scripts/wine-prefix.sh"

# --- Build -----------------------------------------------------------------
if [ -n "${KELVRANE_BUILD:-}" ]; then
  build=$(mkdir -p "$KELVRANE_BUILD" && cd "$KELVRANE_BUILD" && pwd)
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" >/dev/null
  cmake --build "$build" -j "$(nproc)"
else
  build=$root/build/win64
  "$root/scripts/build.sh"
fi
export KELVRANE_BUILD=$build
exe=$build/app/Kelvrane.exe
autorun=$build/tests/autorun/kelvrane_autorun.exe
prefix=$build/prefix-run
wine_log=$build/run-wine.log
[ -f "$exe" ] || { echo "run.sh: the build made no $exe" >&2; exit 1; }
# Plain runs on a virtual display start the program through it too (below).
if [ ! -f "$autorun" ]; then
  echo "run.sh: the build made no $autorun" >&2
  exit 1
fi

# --- Display ---------------------------------------------------------------
xvfb_pid=
cleanup() {
  kelvrane_prefix_stop "$prefix"
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

display_works() { timeout 10 xdpyinfo -display "$1" >/dev/null 2>&1; }

# Starts Xvfb on the first free display number from KELVRANE_XVFB_FIRST (90)
# on; one that another server takes meanwhile is skipped.
start_xvfb() {
  local n=${KELVRANE_XVFB_FIRST:-90} i
  for ((; n < 200; n++)); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$build/run-xvfb.log" 2>&1 &
    xvfb_pid=$!
    for i in $(seq 1 100); do
      if display_works ":$n"; then
        export DISPLAY=":$n"
        echo "run.sh: the program runs on a virtual display, Xvfb $DISPLAY" >&2
        return 0
      fi
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
  done
  echo "run.sh: Xvfb did not start on any display from :${KELVRANE_XVFB_FIRST:-90} to :199" \
       "(see $build/run-xvfb.log)" >&2
  return 1
}

xvfb=false
if [ -n "${DISPLAY:-}" ] && display_works "$DISPLAY"; then
  echo "run.sh: showing the program on display $DISPLAY" >&2
else
  [ -z "${DISPLAY:-}" ] || echo "run.sh: display $DISPLAY does not answer" >&2
  start_xvfb
  xvfb=true
fi

# --- Wine prefix, simulated ports and settings ------------------------------
# The prefix is made once and kept; starting it again (which also binds its
# desktop to this run's display) takes a few seconds.
kelvrane_prefix_init "$prefix"

# The screen's resolution as Wine gives it to programs: LogPixels under
# HKCU\Control Panel\Desktop (96 is 100 %, 144 is 150 %). Wine 8 reads it
# before the machine-wide one under HKLM\System\CurrentControlSet\Hardware
# Profiles\Current\Software\Fonts (96 in a fresh prefix), so it wins.
# Wine takes it when the prefix starts, so the prefix is started again, and
# with it the simulated ports, which live in the prefix's driver host.
set_screen_dpi() {
  timeout 60 wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f \
    >>"$wine_log" 2>&1 || { echo "run.sh: cannot set LogPixels to $1 (see $wine_log)" >&2; return 1; }
  kelvrane_prefix_init "$prefix"
}

# COM5, the simulated USB UART, and COM3, a port that refuses register
# requests; made afresh, so COM5's record holds only what this run sent.
prepare_ports() {
  "$root/scripts/sim.sh" install >&2
  "$root/scripts/sim.sh" remove --all >&2
  "$root/scripts/sim.sh" add COM5 --chip 0x0003 >&2
  "$root/scripts/sim.sh" add COM3 --mode refuse >&2
}

# Every run starts at 100 %, whatever an earlier run left.
set_screen_dpi 96
# wineboot leaves the prefix's Fonts folder empty on these machines, so
# dialogs fall back on other fonts and title-bar buttons show letters. Wine's
# own fonts (Tahoma for "MS Shell Dlg", Marlett for those buttons) make the
# windows look as they do on Windows; programs load them when they start.
for wine_fonts in /usr/share/wine/fonts /usr/local/share/wine/fonts; do
  if [ -d "$wine_fonts" ]; then
    cp -n "$wine_fonts"/* "$prefix/drive_c/windows/Fonts/" 2>/dev/null || true
    break
  fi
done
# Xvfb has no window manager to draw title bars and borders, so there Wine
# draws them itself, as Windows would; on the user's display the window
# manager does.
decorations='HKCU\Software\Wine\X11 Driver'
if $xvfb; then
  timeout 60 wine reg add "$decorations" /v Decorated /d N /f >>"$wine_log" 2>&1
else
  timeout 60 wine reg delete "$decorations" /v Decorated /f >>"$wine_log" 2>&1 || true
fi
# Nor has it a taskbar, where the program's minimised window shows. Wine's
# virtual desktop named "shell", as large as the screen, has one, with a
# button for each window, as on Windows; the user's own display keeps its own.
explorer='HKCU\Software\Wine\Explorer'
if $xvfb; then
  timeout 60 wine reg add "$explorer\Desktops" /v shell /d 1024x768 /f >>"$wine_log" 2>&1
  timeout 60 wine reg add "$explorer" /v Desktop /d shell /f >>"$wine_log" 2>&1
else
  timeout 60 wine reg delete "$explorer" /v Desktop /f >>"$wine_log" 2>&1 || true
fi
prepare_ports

# Without a stored "COM Port" index the program selects the first port of
# its sorted list. Only that value goes: the keys stay as the program made them.
settings='HKCU\software\Local AppWizard-Generated Applications\Kelvrane\App Data'
if timeout 60 wine reg query "$settings" /v "COM Port" >>"$wine_log" 2>&1; then
  timeout 60 wine reg delete "$settings" /v "COM Port" /f >>"$wine_log" 2>&1 \
    || { echo "run.sh: cannot delete the stored \"COM Port\" value (see $wine_log)" >&2; exit 1; }
fi

# --- Run -------------------------------------------------------------------
# autorun_into FOLDER [ARGUMENT...]: the unattended run, its screenshots into
# FOLDER, the arguments passed on to the autorun program; its exit status is
# the autorun program's.
autorun_into() {
  local folder=$1 status=0
  shift
  mkdir -p "$folder"
  local auto_log=$folder/autorun.log
  local shots_windows="Z:${folder//\//\\}"
  # The autorun program asks for each screenshot with NAME.request (the
  # window's "left top width height" on the screen) and waits for NAME.done.
  timeout 300 wine "$autorun" --screenshots "$shots_windows" "$@" >"$auto_log" 2>&1 &
  local auto_pid=$! shown=0 total
  take_requested_screenshots() {
    local request name left top width height
    for request in "$folder"/*.request; do
      [ -e "$request" ] || continue
      name=$(basename "$request" .request)
      read -r left top width height < <(tr -d '\r' <"$request") || true
      rm -f "$request"
      case "$left$top$width$height" in
        ''|*[!0-9-]*)
          echo "run.sh: the screenshot request $name holds no rectangle" >&2
          : >"$folder/$name.done"
          continue ;;
      esac
      # A window partly off the screen is taken from the screen's edge.
      [ "$left" -ge 0 ] || left=0
      [ "$top" -ge 0 ] || top=0
      if import -display "$DISPLAY" -window root -crop "${width}x${height}+${left}+${top}" +repage \
           "$folder/$name.png" 2>>"$folder/import.log"; then
        echo "run.sh: screenshot $folder/$name.png" >&2
      else
        echo "run.sh: could not take the screenshot $name (see $folder/import.log)" >&2
      fi
      : >"$folder/$name.done"
    done
  }
  while kill -0 "$auto_pid" 2>/dev/null; do
    take_requested_screenshots
    # Shows the autorun program's progress as it comes.
    total=$(wc -l <"$auto_log")
    if [ "$total" -gt "$shown" ]; then
      sed -n "$((shown + 1)),${total}p" "$auto_log" | tr -d '\r'
      shown=$total
    fi
    sleep 0.1
  done
  wait "$auto_pid" || status=$?
  tail -n +"$((shown + 1))" "$auto_log" | tr -d '\r'
  rm -f "$folder"/*.done "$folder"/*.request "$folder"/*.partial
  if [ "$status" -eq 124 ]; then
    echo "run.sh: the unattended run did not end within 300 s" >&2
  elif [ "$status" -ne 0 ]; then
    echo "run.sh: the unattended run failed (exit code $status, output in $auto_log)" >&2
  fi
  return "$status"
}

# The modem reset is the run's purpose: the four GPIO writes (direction, set,
# clear, set of GPIO 2) must have reached COM5, in this order.
check_reset_writes() {
  local record writes
  record=$("$root/scripts/sim.sh" log COM5 | tr -d '\r')
  writes=$(echo "$record" | grep -o 'REG_WRITE_BLOCK  in: [0-9A-F ]*-> STATUS_SUCCESS' \
             | awk '{print $3 "=" $5}' | paste -sd' ' || true)
  if [ "$writes" != "1B=2C 1D=04 1E=04 1D=04" ]; then
    echo "run.sh: $1: COM5 did not receive the modem reset: register writes \"${writes:-none}\"," \
         "expected \"1B=2C 1D=04 1E=04 1D=04\"" >&2
    return 1
  fi
}

# The modem on COM5 boots for 2 s after a reset; its record shows the boot
# once that has ended, so the record is read after it (10 s at most).
wait_for_modem() {
  local i
  for i in $(seq 1 50); do
    if "$root/scripts/sim.sh" line COM5 | tr -d '\r' | grep -q '^modem: *up$'; then
      return 0
    fi
    sleep 0.2
  done
  echo "run.sh: the modem on COM5 was not up within 10 s (see the diagram)" >&2
}

run_status=0
if $auto; then
  autorun_into "$shots" || run_status=$?
  if [ "$run_status" -eq 0 ]; then
    check_reset_writes "the run at 96 DPI" || run_status=1
  fi
  # The same run at 150 %, so a person can compare the two sets of
  # screenshots (the program declares itself DPI aware: its dialogs grow with
  # the system font and their text stays sharp). The 96 DPI record of COM5 is
  # kept for the printout below; the ports are then made afresh.
  wait_for_modem
  record_96=$("$root/scripts/sim.sh" log COM5 | tr -d '\r')
  diagram_96=$("$root/scripts/sim.sh" diagram COM5 | tr -d '\r')
  # The message boxes a person meets most, with their screenshots for the
  # user guide (COM9 missing, COM3 refusing register requests; COM5 untouched).
  if [ "$run_status" -eq 0 ]; then
    echo "run.sh: the message boxes of a missing port and of a port that refuses register requests" >&2
    autorun_into "$shots/messages" --message-boxes || run_status=$?
  fi
  if [ "$run_status" -eq 0 ]; then
    echo "run.sh: the same run at 144 DPI (150 %)" >&2
    if set_screen_dpi 144 && prepare_ports; then
      autorun_into "$shots/144dpi" || run_status=$?
      if [ "$run_status" -eq 0 ]; then
        check_reset_writes "the run at 144 DPI" || run_status=1
      fi
    else
      run_status=1
    fi
    # Back to 100 % for whoever uses the prefix next (a run without --auto).
    timeout 60 wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f \
      >>"$wine_log" 2>&1 || true
  fi
  # Last, the command line asks the modem whether it came back, on fresh ports.
  if [ "$run_status" -eq 0 ] && prepare_ports; then
    echo "run.sh: Kelvrane.com /reset COM5 /wait-ready 10" >&2
    wait_status=0
    timeout 120 wine "$build/app/Kelvrane.com" /reset COM5 /wait-ready 10 >"$shots/wait-ready.log" 2>&1 \
      || wait_status=$?
    tr -d '\r' <"$shots/wait-ready.log"
    if [ "$wait_status" -ne 0 ]; then
      echo "run.sh: /reset COM5 /wait-ready 10 ended with exit code $wait_status" >&2
      run_status=1
    fi
    diagram_wait=$("$root/scripts/sim.sh" diagram COM5 | tr -d '\r')
  fi
  # A modem that hangs after two answers, and the watchdog that notices (two
  # misses a second apart), resets it and sees it back; then Ctrl+C.
  if [ "$run_status" -eq 0 ] && prepare_ports; then
    echo "run.sh: a modem that hangs, and Kelvrane.com /watch COM5 /every 1 /misses 2 /wait-ready 10" >&2
    "$root/scripts/sim.sh" set COM5 --modem hang-after 2 --boot-ms 1000 >/dev/null
    "$root/scripts/sim.sh" clear COM5 >/dev/null
    rm -f "$shots/watch.log"
    watch_log_windows=$(winepath -w "$shots/watch.log" 2>/dev/null)
    wine "$build/app/Kelvrane.com" /watch COM5 /every 1 /misses 2 /wait-ready 10 /log "$watch_log_windows" \
      >"$shots/watch.out" 2>&1 &
    watch_pid=$!
    for _ in $(seq 1 600); do
      grep -q "is back after the reset" "$shots/watch.log" 2>/dev/null && break
      kill -0 "$watch_pid" 2>/dev/null || break
      sleep 0.1
    done
    back=no
    grep -q "is back after the reset" "$shots/watch.log" 2>/dev/null && back=yes
    kill -INT "$watch_pid" 2>/dev/null || true
    for _ in $(seq 1 300); do kill -0 "$watch_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$watch_pid" 2>/dev/null || true
    wait "$watch_pid" 2>/dev/null || true
    tr -d '\r' <"$shots/watch.log" 2>/dev/null || true
    if [ "$back" != yes ]; then
      echo "run.sh: /watch did not bring the hung modem back within 60 s" >&2
      run_status=1
    fi
    diagram_watch=$("$root/scripts/sim.sh" diagram COM5 | tr -d '\r')
  fi
else
  echo "run.sh: starting $exe; the port list holds COM3 and COM5 (the simulated USB UART)" >&2
  sim_here="WINEPREFIX=$prefix KELVRANE_BUILD=$build $root/scripts/sim.sh"
  echo "run.sh: to plug another simulated bridge in while the dialog runs, type in another terminal" >&2
  echo "          $sim_here add COM7" >&2
  echo "        and to pull it out again" >&2
  echo "          $sim_here remove COM7" >&2
  run_seconds=${KELVRANE_RUN_SECONDS:-14400}
  if $xvfb; then
    # The taskbar of Wine's "shell" desktop runs along the screen's bottom
    # edge, and the program's button is its first after Start.
    cat >&2 <<TEXT
run.sh: NOBODY CAN SEE THIS RUN: no display answered, so the program runs on
        the virtual display $DISPLAY (Xvfb), which shows nothing on any screen.
        It waits there, minimised, until it is ended: Ctrl+C here ends it, and
        it is ended by itself after $run_seconds s (KELVRANE_RUN_SECONDS; exit code 124).
        With no person present, use scripts/run.sh --auto instead: it drives the
        typical run itself and leaves screenshots in build/run/.
        To look at the display from another terminal:
          DISPLAY=$DISPLAY import -window root /tmp/kelvrane-screen.png
        and to restore the minimised window (a click on its taskbar button):
          DISPLAY=$DISPLAY xdotool mousemove 110 756 click 1
TEXT
  fi
  # Bounded, like every wait here; a person has hours to finish. On the
  # virtual display the autorun program starts it, so that Wine's taskbar
  # shows the minimised window's button (tests/autorun/by_hand_run.h).
  if $xvfb; then
    timeout "$((run_seconds + 60))" wine "$autorun" --by-hand "$run_seconds" >>"$wine_log" 2>&1 || run_status=$?
  else
    timeout "$run_seconds" wine "$exe" >>"$wine_log" 2>&1 || run_status=$?
  fi
  if [ "$run_status" -eq 124 ]; then
    echo "run.sh: Kelvrane.exe was still running after $run_seconds s (KELVRANE_RUN_SECONDS) and has been ended; exit code 124" >&2
  fi
fi

# --- What the simulated USB UART saw ------------------------------------------
if $auto; then
  record=$record_96
  diagram=$diagram_96
else
  wait_for_modem
  record=$("$root/scripts/sim.sh" log COM5 | tr -d '\r')
  diagram=$("$root/scripts/sim.sh" diagram COM5 | tr -d '\r')
fi
echo
echo "What COM5 received:"
echo "$record"
echo
echo "Pin levels of COM5 and the modem's state:"
echo "$diagram"
if [ -n "${diagram_wait:-}" ]; then
  echo
  echo "COM5 during Kelvrane.com /reset COM5 /wait-ready 10 (AT sent until the modem answered):"
  echo "$diagram_wait"
fi
if [ -n "${diagram_watch:-}" ]; then
  echo
  echo "COM5 under Kelvrane.com /watch COM5: a modem that hung after two answers, two misses, the reset, the modem back:"
  echo "$diagram_watch"
fi
exit "$run_status"
