#!/usr/bin/env bash
# The fresh machine of .ci/run, as the first process of its private mount
# and PID namespaces: every mount made here is seen by no other process, and
# every process started here ends with this one.
#   fresh-machine.sh WORK OUT MIRROR CHECKOUT
# Makes WORK/rootfs with debootstrap from MIRROR, mounts it, installs git and
# ca-certificates, clones CHECKOUT's HEAD into /root/kelvrane, runs the
# README's test command there with a clean environment, then copies the
# logs and results into OUT, ends what the command left running, unmounts
# and writes OUT/summary.txt. Exits with the test command's code.
set -euo pipefail
# The steps run under phase(), where errexit does not reach them: each
# checks its own commands.
work=$1 out=$2 mirror=$3 checkout=$4
rootfs="$work/rootfs"
clone=/root/kelvrane
clean_env=(env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin TERM=xterm)
. "$checkout/scripts/safe-rm.sh"
say() { echo ".ci/run: $*"; }

phases=() phase_times=() phase_outcomes=()
# phase NAME COMMAND...: runs a step of the fresh machine, timed for the summary.
phase() {
  local name=$1 begun=$SECONDS status=0
  shift
  say "==== $name"
  "$@" || status=$?
  phases+=("$name") phase_times+=($((SECONDS - begun)))
  if [ $status -eq 0 ]; then phase_outcomes+=(passed); else phase_outcomes+=("FAILED (exit code $status)"); fi
  say "==== $name: ${phase_outcomes[-1]} in $((SECONDS - begun)) s"
  return $status
}

in_chroot() { chroot "$rootfs" "${clean_env[@]}" "$@"; }
installed_count() { in_chroot dpkg-query -W -f='${db:Status-Abbrev}\n' 2>/dev/null | grep -c '^ii' || true; }

make_root() {
  debootstrap --variant=minbase bookworm "$rootfs" "$mirror" >"$out/debootstrap.log" 2>&1 ||
    { tail -n 20 "$out/debootstrap.log" >&2; return 1; }
}

mount_machine() {
  # The chroot's / a mount point, as on a machine (the 32-bit phase's private
  # namespaces need it).
  mount --bind "$rootfs" "$rootfs" &&
    mount -t proc proc "$rootfs/proc" &&
    mount -t sysfs sysfs "$rootfs/sys" &&
    mount --bind /dev "$rootfs/dev" &&
    mount --bind /dev/pts "$rootfs/dev/pts" &&
    mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$rootfs/dev/shm" &&
    mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$rootfs/tmp" || return
  [ -s "$rootfs/etc/resolv.conf" ] || cp -L /etc/resolv.conf "$rootfs/etc/resolv.conf"
}

install_git() {
  { in_chroot apt-get update -q &&
      in_chroot env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends git ca-certificates
  } >"$out/git-install.log" 2>&1 || { tail -n 20 "$out/git-install.log" >&2; return 1; }
}

clone_checkout() {
  local head
  head=$(git -C "$checkout" rev-parse HEAD) &&
    git clone -q --no-checkout "$checkout" "$rootfs$clone" &&
    git -C "$rootfs$clone" checkout -q --detach "$head" || return
  say "cloned $head ($(git -C "$checkout" log -1 --format=%s "$head"))"
}

# The README's command, literally, from the clone's folder; its output is
# shown as it comes and kept in test.log (a file: Wine's background
# processes would hold a pipe open).
test_command() {
  local status=0 runner cpu_before
  cpu_before=$(children_cpu)
  in_chroot /bin/bash -c "cd $clone && scripts/test.sh" </dev/null >"$out/test.log" 2>&1 &
  runner=$!
  tail -n +1 -f --pid="$runner" "$out/test.log" &
  wait "$runner" || status=$?
  wait $! 2>/dev/null || true
  test_cpu=$(( ($(children_cpu) - cpu_before) / $(getconf CLK_TCK) ))
  return $status
}

# The processor time of every process this one has waited for, ended ones'
# with theirs, in clock ticks (/proc/PID/stat's cutime and cstime).
children_cpu() { awk '{ print $16 + $17 }' "/proc/$$/stat"; }
test_cpu=

# Every process of this namespace but this one: what the test command left.
others() {
  local entry pid
  for entry in /proc/[0-9]*; do
    pid=${entry#/proc/}
    [ "$pid" = $$ ] || [ "$pid" = "$BASHPID" ] || [ ! -e "$entry/cmdline" ] || echo "$pid"
  done
}

end_leftovers() {
  local pid left
  # A stopped run stops what it started first; a finished one lets it end.
  [ -z "$stopped" ] || for pid in $(others); do kill -TERM "$pid" 2>/dev/null || true; done
  for _ in $(seq 1 300); do
    left=$(others)
    [ -n "$left" ] || return 0
    sleep 0.1
  done
  for pid in $left; do
    say "still running 30 s after the test command, ended: $pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
    kill -KILL "$pid" 2>/dev/null || true
  done
  for _ in $(seq 1 100); do [ -n "$(others)" ] || return 0; sleep 0.1; done
  say "processes left after SIGKILL: $(others)"
  return 1
}

# copy_out FROM TO: a log or results folder of the chroot into OUT, if there.
copy_out() { [ ! -e "$1" ] || cp -a -- "$1" "$2"; }

collect() {
  local tree="$rootfs$clone/build"
  copy_out "$tree/test-results" "$out/test-results"
  mkdir -p "$out/ctest"
  copy_out "$tree/native/Testing/Temporary" "$out/ctest/native"
  copy_out "$tree/win64/Testing/Temporary" "$out/ctest/win64"
  copy_out "$tree/win32-testbed/logs" "$out/win32-testbed-logs"
  copy_out "$tree/fuzz/findings" "$out/fuzz-findings"
  mkdir -p "$out/chroot-logs"
  copy_out "$rootfs/var/log/apt" "$out/chroot-logs/apt"
  copy_out "$rootfs/var/log/dpkg.log" "$out/chroot-logs/dpkg.log"
  # One du each: du counts a file only once over all its arguments.
  local part
  for part in "$tree" "$tree"/* "$tree"/win64/prefix-*; do
    [ ! -d "$part" ] || du -sh "$part"
  done 2>/dev/null | sed "s|$rootfs$clone/||" >"$out/build-sizes.txt"
}

rc=0 packages_before='' packages_after=''
finish() {
  local status=$?
  trap - EXIT INT TERM
  [ "$rc" -ne 0 ] || rc=$status
  if [ -d "$rootfs/proc/self" ]; then
    packages_after=$(installed_count)
  fi
  local begun=$SECONDS
  end_leftovers || rc=$((rc ? rc : 1))
  collect || true
  kelvrane_unmount_under "$rootfs" || rc=$((rc ? rc : 1))
  phases+=("collect, unmount") phase_times+=($((SECONDS - begun))) phase_outcomes+=("done")
  summary >"$out/summary.txt" || true
  exit "$rc"
}
trap finish EXIT
stopped=
trap 'stopped=1; say "interrupted"; exit 130' INT
trap 'stopped=1; say "terminated"; exit 143' TERM

summary() {
  local i
  echo ".ci/run: the fresh machine's phases (seconds; $(nproc) CPUs usable, load at the end: $(cut -d' ' -f1-3 /proc/loadavg))"
  for i in "${!phases[@]}"; do
    printf '.ci/run:   %-34s %6s  %s\n' "${phases[$i]}" "${phase_times[$i]}" "${phase_outcomes[$i]}"
  done
  [ -s "$out/test.log" ] || return 0
  [ -z "$test_cpu" ] ||
    echo ".ci/run: processor time of scripts/test.sh and all it started: $test_cpu s ($((test_cpu / 120)) minutes on 2 busy cores)"
  echo ".ci/run: scripts/test.sh's own phases:"
  sed -n '/^test\.sh: phase /,$p' "$out/test.log" | sed 's/^/.ci\/run:   /'
  echo ".ci/run: packages installed: $packages_debootstrap by debootstrap, $packages_before with git and" \
       "ca-certificates, ${packages_after:-?} after scripts/test.sh (it installed" \
       "$(( ${packages_after:-0} - ${packages_before:-0} ))); apt's own figures for those:"
  grep -E 'newly installed|^Need to get|^After this operation' "$out/test.log" | sed 's/^/.ci\/run:   /' || true
  [ ! -s "$out/build-sizes.txt" ] || { echo ".ci/run: build/ at the end:"; sed 's/^/.ci\/run:   /' "$out/build-sizes.txt"; }
}

packages_debootstrap="?"
phase "debootstrap minbase bookworm" make_root
phase "mount" mount_machine
packages_debootstrap=$(installed_count)
phase "git and ca-certificates" install_git
packages_before=$(installed_count)
phase "clone" clone_checkout
status=0
phase "scripts/test.sh" test_command || status=$?
rc=$status
exit "$rc"
