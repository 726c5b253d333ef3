#!/usr/bin/env bash
# Runs the real Kelvrane.com (the 64-bit build) again and again against the
# simulated USB UART in random faults, and has scripts/chaos-check.py judge
# every run from the device's log and the program's output.
#
#   scripts/chaos.sh RUNS SEED        runs 1 to RUNS of the pass SEED
#   scripts/chaos.sh --run N SEED     run N of the pass SEED alone (a replay)
#
# Each run draws its faults from a seed of its own, made from SEED and the run
# number, so a run replays the same faults: the command (/reset, with /low-ms
# or /wait-ready; /check with /timeout; a short /watch ended by Ctrl+C; the
# port by its COM number or its serial number), the driver's mode (chaos: register requests refused, left
# pending or delayed up to 5 s, beyond the program's 3 s bound; or normal),
# the modem (normal, dead, error, late; boot time; its bytes in odd pieces),
# the bridge pulled out at a random moment and Ctrl+C (a real SIGINT to the
# wine process) at a random moment, to /check runs too; a release refused
# (the driver set to refuse register requests while GPIO 2 is held low, with
# /low-ms long enough to land in the hold); a modem that answers one command
# line after each boot and then nothing (`--modem hang-after 1`, booting in
# 0.3 s). A second simulated port is present in every run, and nothing may
# reach it: in some runs it is a bridge of another make with this port's
# serial number (from the start, or plugged in once a /watch of serial:TEXT
# has pinned its bridge, which is then pulled out). Each run's files are kept
# in build/chaos/SEED/run-N (the log, the output, what was drawn); a run made
# again because Wine did not start the program, or its own process failed
# before the program began, keeps the files of each earlier attempt in
# attempt-K/, with why.
#
# WINEPREFIX: a prefix with the simulated USB UART installed (scripts/test.sh
# passes its own); without it a prefix of its own is made in
# build/win64/prefix-chaos. KELVRANE_CHAOS_JOBS (1): runs at once, each
# worker on its own pair of ports. KELVRANE_BUILD: the 64-bit build whose
# Kelvrane.com and simulator run (build/win64).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/deps.sh"
kelvrane_need_packages "${KELVRANE_CHAOS_PACKAGES[@]}"

usage() { echo "usage: $0 RUNS SEED | $0 --run N SEED" >&2; exit 2; }
number() { case "$1" in ''|*[!0-9]*) usage ;; esac; }
if [ $# -eq 3 ] && [ "$1" = --run ]; then
  number "$2"; number "$3"
  first=$2 last=$2 seed=$3
elif [ $# -eq 2 ]; then
  number "$1"; number "$2"
  first=1 last=$1 seed=$2
else
  usage
fi
[ "$last" -ge "$first" ] || usage
seed=$((10#$seed & 0xFFFFFFFF))
jobs=${KELVRANE_CHAOS_JOBS:-1}
number "$jobs"; [ "$jobs" -ge 1 ] || usage

build=${KELVRANE_BUILD:-$root/build/win64}
program=$build/app/Kelvrane.com
sim=$root/scripts/sim.sh
simctl=$build/sim/simctl.exe
[ -f "$program" ] && [ -f "$simctl" ] || { echo "chaos.sh: build first (scripts/build.sh)" >&2; exit 1; }
wine=${KELVRANE_WINE:-wine}
. "$root/scripts/wine-prefix.sh"

own_prefix=
if [ -z "${WINEPREFIX:-}" ]; then
  own_prefix=$root/build/win64/prefix-chaos
  kelvrane_prefix_init "$own_prefix" headless
  trap 'kelvrane_prefix_stop "$own_prefix"' EXIT
fi
"$sim" install >/dev/null

out_dir=$root/build/chaos/$seed
mkdir -p "$out_dir"

# The seed of run $1: SEED and the run number mixed (never 0).
run_seed() {
  local x=$(( (seed * 2654435761 + $1 * 2246822519 + 374761393) & 0xFFFFFFFF ))
  x=$(( ((x ^ (x >> 15)) * 2246822519) & 0xFFFFFFFF ))
  x=$(( ((x ^ (x >> 13)) * 3266489917) & 0xFFFFFFFF ))
  x=$(( x ^ (x >> 16) ))
  [ "$x" -ne 0 ] || x=1
  echo "$x"
}

# draw N: the next number from 0 to N-1 of the run's draws (xorshift32), in $r.
draw() {
  rng=$(( (rng ^ (rng << 13)) & 0xFFFFFFFF ))
  rng=$(( rng ^ (rng >> 17) ))
  rng=$(( (rng ^ (rng << 5)) & 0xFFFFFFFF ))
  r=$(( rng % $1 ))
}

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# The simulator's commands of a run, tried up to three times: now and then,
# on a busy machine, Wine fails to start a process at all (none of its code
# runs; the tests' own starts retry it too). A command that still fails is
# noted in the run's folder and marks the run, which the checker then
# reports, instead of ending the worker. sim_try OUT ARGS: sim.sh ARGS, its
# output into OUT.
sim_try() {
  local out=$1 attempt status
  shift
  for attempt in 1 2 3; do
    status=0
    "$sim" "$@" >"$out" 2>>"$dir/harness.err" || status=$?
    [ $status -ne 0 ] || return 0
    echo "sim.sh $* failed (exit code $status, attempt $attempt of 3)" >>"$dir/harness.err"
  done
  harness=failed
  return 1
}
sim_step() { sim_try /dev/null "$@"; }

# The record of port $1 into file $2, read up to three times like the
# commands above (it only reads, so a second try reads the same record).
sim_log() { sim_try "$2" log "$1"; }

# One run: $1 run number, $2 the port, $3 the other port, $4 the attempt
# (a run whose program Wine did not start at all is made again, at most
# three times in all).
one_run() {
  local run=$1 port=$2 other=$3 attempt=${4:-1}
  local dir harness=ok; dir=$(printf '%s/run-%05d' "$out_dir" "$run")
  # A first attempt starts afresh; a later one keeps the earlier ones' files.
  if [ "$attempt" -eq 1 ]; then rm -rf -- "$dir"; fi
  mkdir -p "$dir"
  rng=$(run_seed "$run")
  local this_seed=$rng r=0
  local args=(/reset "$port") low_ms=0 wait_s=0 mode=normal refuse=0 pending=0 delay=0 delay_ms=0
  local modem=normal boot_ms late=3 pace_bytes=0 pace_ms=0 pull_ms=-1 ctrl_c_ms=-1 refuse_ms=-1
  draw 10
  if [ $r -ge 4 ] && [ $r -le 5 ]; then draw 1500; low_ms=$r; args+=(/low-ms "$low_ms")
  elif [ $r -ge 6 ]; then draw 5; wait_s=$((r + 1)); args+=(/wait-ready "$wait_s"); fi
  draw 10
  if [ $r -ge 2 ]; then
    mode=chaos
    draw 12; refuse=$r; draw 8; pending=$r; draw 40; delay=$r; draw 6001; delay_ms=$r
  fi
  draw 10
  case $r in 6) modem=dead ;; 7) modem=error ;; 8|9) modem=late; draw 4; late=$((r + 1)) ;; esac
  draw 5001; boot_ms=$r
  draw 3; if [ $r -eq 0 ]; then draw 7; pace_bytes=$((r + 1)); draw 40; pace_ms=$((r + 1)); fi
  # A moment while the run goes on: most runs take a second or two.
  moment() { draw 4; if [ $r -eq 0 ]; then draw 8000; else draw 2000; fi; }
  draw 100; if [ $r -lt 20 ]; then moment; pull_ms=$r; fi
  draw 100; if [ $r -lt 20 ]; then moment; ctrl_c_ms=$r; fi
  # The bridge named by its serial number (the simulator's KELV and the
  # port's name) instead of its COM number: drawn last, so that the draws
  # above stay those of earlier passes.
  draw 4; if [ $r -eq 0 ]; then args[1]=serial:KELV$port; fi
  # The command, drawn after all the above for the same reason: a fifth of
  # the runs a /check (no Ctrl+C: it has no handler of its own), a few a
  # short /watch that a Ctrl+C always ends, 1 to 6 s after its start.
  local command=reset timeout_s=0
  draw 100
  if [ $r -lt 20 ]; then
    command=check; draw 4; timeout_s=$((r + 1))
    args=(/check "${args[1]}" /timeout "$timeout_s"); low_ms=0 wait_s=0 ctrl_c_ms=-1
  elif [ $r -lt 35 ]; then
    command=watch; draw 3; local misses=$((r + 1)); draw 4; wait_s=$((r + 2))
    args=(/watch "${args[1]}" /every 1 /misses "$misses" /timeout 1 /wait-ready "$wait_s")
    low_ms=0; draw 5001; ctrl_c_ms=$((r + 1000))
  fi
  # The faults added later, drawn after all the above: a /check told to end
  # (Ctrl+C, 0 to 3 s after its start); a modem that answers once after each
  # boot, then hangs; the release refused (a /reset holding GPIO 2 low 1.5 s,
  # the driver set to refuse 0.3 to 1.3 s after the start; a /watch's reset
  # too, its moment later).
  if [ "$command" = check ]; then
    draw 4; if [ $r -eq 0 ]; then draw 3000; ctrl_c_ms=$r; fi
  fi
  draw 10; if [ $r -eq 0 ]; then modem=hang-after; boot_ms=300; fi
  draw 10
  if [ $r -eq 0 ] && [ "$command" != check ]; then
    mode=normal refuse=0 pending=0 delay=0 delay_ms=0
    if [ "$command" = reset ]; then
      low_ms=1500 args=(/reset "${args[1]}" /low-ms 1500)
      [ "$wait_s" -eq 0 ] || args+=(/wait-ready "$wait_s")
      draw 1001; refuse_ms=$((r + 300))
    else
      draw 6001; refuse_ms=$((r + 1000))
    fi
  fi
  # A bridge of another make (PID 4B57) with this port's serial number, on
  # the other port, drawn last: /reset and /check find it there from the
  # start, their port named by COM number, by serial:VID:PID:TEXT or by plain
  # serial:TEXT (two bridges then: refused, nothing opened; no pull, which
  # would leave the other make the only one). A /watch of serial:TEXT pins the
  # make it first finds: the other make is plugged in once it has, and this
  # bridge pulled out 1.5 s later; never may the watch open the other make.
  local twin=0 twin_at=-1
  draw 8
  if [ $r -eq 0 ]; then
    twin=1
    draw 3
    case $r in
      1) args[1]=serial:F055:4B56:KELV$port ;;
      2) args[1]=serial:KELV$port; pull_ms=-1 ;;
    esac
    if [ "$command" = watch ] && [ "${args[1]}" = "serial:KELV$port" ]; then
      twin=after-follow pull_ms=-1 ctrl_c_ms=$((ctrl_c_ms + 4000))
    fi
  fi
  local modem_args=(--modem "$modem")
  [ "$modem" != hang-after ] || modem_args=(--modem hang-after 1)

  # The other port as the other make (known, but pulled out until a watch
  # has pinned its bridge), or as itself.
  local twin_args=()
  [ "$twin" = 0 ] || twin_args=(--serial "KELV$port" --pid 0x4B57)
  [ "$twin" != after-follow ] || twin_args+=(--mode vanish)
  local twin_mark="$out_dir/.twin-$other"
  if [ "$twin" != 0 ] || [ -e "$twin_mark" ]; then
    "$sim" remove "$other" >/dev/null 2>&1 || true
    sim_step add "$other" "${twin_args[@]}" || true
    if [ "$twin" != 0 ]; then : >"$twin_mark"; else rm -f -- "$twin_mark"; fi
  fi

  if ! { sim_step clear "$port" && sim_step clear "$other" &&
         sim_step set "$port" --mode "$mode" --delay-ms "$delay_ms" --chaos-seed "$this_seed" \
           --chaos-refuse "$refuse" --chaos-pending "$pending" --chaos-delay "$delay" \
           "${modem_args[@]}" --boot-ms "$boot_ms" --late-commands "$late" \
           --pace-bytes "$pace_bytes" --pace-ms "$pace_ms"; }; then
    printf 'run=%s\npass_seed=%s\nseed=%s\nharness=failed\n' "$run" "$seed" "$this_seed" >"$dir/meta"
    return 1
  fi

  # A hard stop a minute beyond the longest the docs let the run take.
  local hard_ms=$(( (30 + 60 + wait_s) * 1000 + low_ms ))
  [ "$command" != check ] || hard_ms=$(( (timeout_s + 6 + 60) * 1000 ))
  [ "$command" != reset ] || [ "$refuse_ms" -lt 0 ] || hard_ms=$((hard_ms + 30000))
  [ "$command" != watch ] || hard_ms=$(( ctrl_c_ms + (11 + 60) * 1000 ))
  local start end pid status=0 pulled_at=-1 ctrl_c_at=-1 ctrl_c_sent=0 killed=0 refused_at=-1
  start=$(now_ms)
  "$wine" "$program" "${args[@]}" >"$dir/out" 2>"$dir/err" &
  pid=$!
  # The pull and the Ctrl+C, in the order of their moments.
  local events=()
  [ "$pull_ms" -lt 0 ] || events+=("$pull_ms pull")
  [ "$ctrl_c_ms" -lt 0 ] || events+=("$ctrl_c_ms ctrl-c")
  [ "$refuse_ms" -lt 0 ] || events+=("$refuse_ms refuse")
  [ "$twin" != after-follow ] || events+=("0 twin")
  local line at what
  while read -r at what; do
    [ -n "$at" ] || continue
    while kill -0 "$pid" 2>/dev/null && [ $(( $(now_ms) - start )) -lt "$at" ]; do sleep 0.02; done
    kill -0 "$pid" 2>/dev/null || break
    if [ "$what" = pull ]; then
      pulled_at=$(( $(now_ms) - start ))
      sim_step set "$port" --mode vanish --chaos-seed "$this_seed" || true
    elif [ "$what" = twin ]; then
      # Waits (30 s at most) for the watch's line naming the bridge it follows.
      while kill -0 "$pid" 2>/dev/null && [ $(( $(now_ms) - start )) -lt 30000 ] &&
            ! grep -q "watching follows only this bridge" "$dir/out"; do sleep 0.05; done
      if grep -q "watching follows only this bridge" "$dir/out"; then
        twin_at=$(( $(now_ms) - start ))
        sim_step set "$other" --mode normal --chaos-seed "$this_seed" || true
        sleep 1.5
        pulled_at=$(( $(now_ms) - start ))
        sim_step set "$port" --mode vanish --chaos-seed "$this_seed" || true
      fi
    elif [ "$what" = refuse ]; then
      refused_at=$(( $(now_ms) - start ))
      sim_step set "$port" --mode refuse --chaos-seed "$this_seed" || true
    else
      ctrl_c_at=$(( $(now_ms) - start ))
      kill -INT "$pid" 2>/dev/null && ctrl_c_sent=1
    fi
  done < <(printf '%s\n' "${events[@]}" | sort -n)
  while kill -0 "$pid" 2>/dev/null; do
    if [ $(( $(now_ms) - start )) -gt "$hard_ms" ]; then
      kill -KILL "$pid" 2>/dev/null || true
      killed=1
      break
    fi
    sleep 0.05
  done
  wait "$pid" || status=$?
  end=$(now_ms)

  sim_log "$port" "$dir/log" || true
  # No line and no open of the port: Wine's own process failed (a Ctrl+C
  # early in its start once broke its allocator: "Fatal glibc error" and a
  # hang), or, with exit code 1, which the program never gives, Wine did not
  # start it.
  local why=
  if [ ! -s "$dir/out" ] && ! grep -q "open " "$dir/log"; then
    local fatal
    fatal=$(grep -m1 "^Fatal glibc error" "$dir/err" | cut -c1-80) || true
    if [ -n "$fatal" ]; then
      why="Wine's own process failed before the program began: $fatal"
    elif [ $status -eq 1 ] && [ $ctrl_c_sent -eq 0 ]; then
      why="exit code 1 with no output and no open of the port: Wine did not start the program"
    fi
  fi
  if [ -n "$why" ] && [ "$attempt" -lt 3 ]; then
    [ "$pulled_at" -lt 0 ] && [ "$refused_at" -lt 0 ] ||
      sim_step set "$port" --mode normal --chaos-seed "$this_seed" || true
    # Kept for the checker's count of runs made again, with why.
    local kept="$dir/attempt-$attempt"
    mkdir -p "$kept"
    find "$dir" -mindepth 1 -maxdepth 1 ! -name 'attempt-*' -exec mv -t "$kept" -- {} +
    echo "$why" >"$kept/reason"
    one_run "$run" "$port" "$other" $((attempt + 1))
    return
  fi
  sim_log "$other" "$dir/other.log" || true
  # Plugged in again after a pull; then the bridge must open for a program.
  [ "$pulled_at" -lt 0 ] && [ "$refused_at" -lt 0 ] ||
    sim_step set "$port" --mode normal --chaos-seed "$this_seed" || true
  local open_again=1
  "$wine" "$simctl" open "$port" >"$dir/open-again" 2>&1 || open_again=0
  {
    echo "run=$run"
    echo "pass_seed=$seed"
    echo "seed=$this_seed"
    echo "args=${args[*]}"
    echo "command=$command"
    echo "port=$port"
    echo "mode=$mode refuse=$refuse pending=$pending delay=$delay delay_ms=$delay_ms"
    echo "refused_at_ms=$refused_at"
    echo "modem=$modem boot_ms=$boot_ms late=$late pace_bytes=$pace_bytes pace_ms=$pace_ms"
    echo "pulled_at_ms=$pulled_at"
    echo "twin=$twin twin_at_ms=$twin_at"
    echo "ctrl_c_at_ms=$ctrl_c_at"
    echo "ctrl_c_sent=$ctrl_c_sent"
    echo "exit=$status"
    echo "killed=$killed"
    echo "wall_ms=$((end - start))"
    echo "open_again=$open_again"
    echo "harness=$harness"
    echo "attempts=$attempt"
  } >"$dir/meta"
  # A release refused may leave GPIO 2 low: the next run gets the bridge anew.
  if [ "$refused_at" -ge 0 ]; then
    "$sim" remove "$port" >/dev/null 2>&1 || true
    "$sim" add "$port" >/dev/null 2>&1 || harness=failed
  fi
  [ "$harness" = ok ]
}

# Worker $1 takes the runs whose number modulo the workers is its own, on
# ports COM(40+2w) and COM(41+2w).
# After a run the simulator failed, its ports are plugged in anew.
worker() {
  local w=$1 port other run
  port=COM$((40 + 2 * w)) other=COM$((41 + 2 * w))
  plug_in() {
    "$sim" remove "$port" >/dev/null 2>&1 || true
    "$sim" remove "$other" >/dev/null 2>&1 || true
    "$sim" add "$port" >/dev/null && "$sim" add "$other" >/dev/null
  }
  plug_in || true
  for ((run = first; run <= last; ++run)); do
    [ $(( (run - first) % jobs )) -eq "$w" ] || continue
    one_run "$run" "$port" "$other" || plug_in || true
  done
  "$sim" remove "$port" >/dev/null 2>&1 || true
  "$sim" remove "$other" >/dev/null 2>&1 || true
}

started=$(date +%s)
echo "chaos.sh: runs $first to $last of pass $seed, $jobs at once, in $out_dir"
pids=()
for ((w = 0; w < jobs; ++w)); do
  worker "$w" &
  pids+=($!)
done
worker_status=0
for p in "${pids[@]}"; do wait "$p" || worker_status=1; done
runs=()
for ((run = first; run <= last; ++run)); do runs+=("$(printf '%s/run-%05d' "$out_dir" "$run")"); done
echo "chaos.sh: $(( $(date +%s) - started )) s of wall time"
check_status=0
python3 "$root/scripts/chaos-check.py" "${runs[@]}" || check_status=$?
[ $worker_status -eq 0 ] || { echo "chaos.sh: a worker failed (see above)" >&2; exit 1; }
exit $check_status
