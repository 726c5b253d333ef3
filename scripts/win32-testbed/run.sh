#!/usr/bin/env bash
# Sourced by the commands that use the 32-bit test bed (scripts/test-win32.sh,
# scripts/stress-win32-reset.sh), on the machine. Needs common.sh.
#   testbed_preflight     root, private mounts possible, debootstrap, the
#                         shipped files matching their sums, the 64-bit build
#   testbed_run SCRIPT [ARG...]
#                         runs SCRIPT of this folder inside the chroot, in
#                         the run's private namespaces (in-namespace.sh),
#                         holding the test bed's lock; its status
. "$here/binfmt.sh"

testbed_preflight() {
  [ "$(id -u)" -eq 0 ] ||
    fail "running the 32-bit build needs root (a chroot, mounts and a binfmt_misc entry for qemu-i386); run as root"
  # unshare makes the mounts private, which fails when / is no mount point.
  local error file
  if ! error=$(unshare --mount --propagation private true 2>&1); then
    fail "cannot make a private mount namespace ($error): / is not a mount point, as in a plain chroot; bind-mount the chroot onto itself (mount --bind DIR DIR) and enter it again"
  fi
  . "$root/scripts/deps.sh"
  kelvrane_need_packages "${KELVRANE_WIN32_PACKAGES[@]}"
  case "$(realpath -m "$dist")/" in
    "$(realpath "$root")/"*) ;;
    *) fail "KELVRANE_DIST_DIR=$dist is outside the worktree $root, which is all the chroot sees" ;;
  esac
  for file in "${shipped[@]}"; do
    [ -f "$dist/$file" ] || fail "no $dist/$file: run scripts/release.sh first"
    [ -f "$dist/$file.sha256" ] || fail "no $dist/$file.sha256: run scripts/release.sh first"
    (cd "$dist" && sha256sum --quiet -c "$file.sha256" >/dev/null 2>&1) ||
      fail "$dist/$file does not match $file.sha256 beside it: not the file the release made"
    say "$dist/$file matches its SHA-256 $(cut -d' ' -f1 "$dist/$file.sha256")"
  done
  [ -f "$root/build/win64/sim/kelvsim.sys" ] || fail "no 64-bit build in build/win64: run scripts/build.sh first"
}

testbed_run() {
  mkdir -p "$base"
  # Held until every process of the run has ended (they inherit it); the
  # guardian of a run that just ended may hold it for a moment.
  exec 9>"$lock"
  flock -w 30 9 || fail "another run of the 32-bit test bed uses $base"
  safe_rm "$logs"
  mkdir -p "$logs"
  export KELVRANE_BINFMT_ENTRY
  KELVRANE_BINFMT_ENTRY=$(binfmt_new_name)
  setsid -f "$here/guardian.sh" "$KELVRANE_BINFMT_ENTRY" </dev/null >"$logs/guardian.log" 2>&1 9>&-
  local rc=0
  unshare --mount --pid --fork --kill-child=SIGKILL --mount-proc --propagation private \
    bash "$here/in-namespace.sh" "$@" || rc=$?
  [ -z "$(kelvrane_mounts_text "$rootfs")" ] || fail "mounts were left below $rootfs"
  return $rc
}
