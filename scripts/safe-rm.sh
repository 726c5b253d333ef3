#!/usr/bin/env bash
# Deleting build folders safely, sourced by the test scripts.
#   kelvrane_mounts_under DIR   mount points at or below DIR in this process's
#                               mount namespace, deepest first
#   kelvrane_safe_rm DIR        rm -rf DIR, refused (status 1) while anything is
#                               mounted below it: a bind mount of the worktree or
#                               of a device folder would take those files with it
kelvrane_mounts_under() {
  awk -v dir="$1" '{ if ($5 == dir || index($5, dir "/") == 1) print $5 }' /proc/self/mountinfo | sort -r
}

kelvrane_safe_rm() {
  local dir left
  dir=$(realpath -m "$1")
  left=$(kelvrane_mounts_under "$dir")
  if [ -n "$left" ]; then
    echo "refusing to delete $dir: still mounted below it: $(tr '\n' ' ' <<<"$left")" >&2
    return 1
  fi
  rm -rf "$dir"
}
