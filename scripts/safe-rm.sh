#!/usr/bin/env bash
# Deleting build folders safely, sourced by the test scripts.
#   kelvrane_mounts_under DIR [MOUNTINFO]
#                               mount points at or below DIR in this process's
#                               mount namespace (or the one MOUNTINFO, such as
#                               /proc/PID/mountinfo, describes), deepest first,
#                               each ended by a NUL (a path may hold any byte
#                               but NUL)
#   kelvrane_safe_rm PATH       rm -rf PATH, refused (status 1) while anything is
#                               mounted below it: a bind mount of the worktree or
#                               of a device folder would take those files with it.
#                               A symbolic link is removed as a link: what it
#                               points to is never followed nor deleted
#   kelvrane_unmount_under DIR  unmounts everything at or below DIR; status 1
#                               (naming them) when some mounts stay
kelvrane_mounts_under() {
  # mountinfo writes a blank, tab, newline and backslash of a path as \040,
  # \011, \012 and \134. The folder goes in through the environment: awk -v
  # would read backslashes in it as escapes.
  KELVRANE_DIR=$(realpath -m "$1") awk '
    function unescape(s,   out, i) {
      out = ""
      while ((i = index(s, "\\")) > 0) {
        out = out substr(s, 1, i - 1) sprintf("%c", octal(substr(s, i + 1, 3)))
        s = substr(s, i + 4)
      }
      return out s
    }
    function octal(digits,   i, v) {
      v = 0
      for (i = 1; i <= 3; i++) v = v * 8 + substr(digits, i, 1)
      return v
    }
    BEGIN { dir = ENVIRON["KELVRANE_DIR"]; ORS = "\0" }
    {
      point = unescape($5)
      if (point == dir || (dir == "/" ? 1 : index(point, dir "/") == 1)) print point
    }' "${2:-/proc/self/mountinfo}" | sort -rz
}

# The mount points below DIR, blank-separated, for a message.
#   kelvrane_mounts_text DIR [MOUNTINFO]
kelvrane_mounts_text() {
  kelvrane_mounts_under "$@" | tr '\0' ' '
}

kelvrane_safe_rm() {
  local path=$1 dir left
  # "link/" names the folder the link points to: the link itself is meant.
  while [[ "$path" == ?*/ ]]; do path=${path%/}; done
  if [ -L "$path" ]; then
    rm -f -- "$path"
    return
  fi
  # Only the folders above it are resolved, never the last part.
  case "$(basename -- "$path")" in
    . | ..) dir=$(realpath -m -- "$path") ;;
    *) dir=$(realpath -m -- "$(dirname -- "$path")")/$(basename -- "$path"); dir=/${dir#/} ;;
  esac
  left=$(kelvrane_mounts_text "$dir")
  if [ -n "$left" ]; then
    echo "refusing to delete $dir: still mounted below it: $left" >&2
    return 1
  fi
  rm -rf -- "$dir"
}

kelvrane_unmount_under() {
  local point
  while IFS= read -r -d '' point; do
    umount "$point" 2>/dev/null || umount -l "$point" 2>/dev/null || true
  done < <(kelvrane_mounts_under "$1")
  if [ -n "$(kelvrane_mounts_text "$1")" ]; then
    echo "could not unmount: $(kelvrane_mounts_text "$1")" >&2
    return 1
  fi
}
