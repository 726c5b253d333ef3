#!/usr/bin/env bash
# scripts/safe-rm.sh sees a bind mount whatever bytes its path holds (the
# kernel escapes blanks, tabs, newlines and backslashes in mountinfo):
# deleting above it is refused and the mounted folder's file survives;
# unmounting below a folder unmounts it. A symbolic link is removed as a
# link: the folder it points to, someone else's, keeps its files.
. "$(dirname "$0")/test-lib.sh"
kelvrane_test_start "$@"

refused() { ! kelvrane_safe_rm "$1" 2>/dev/null; }
deleted() { kelvrane_safe_rm "$1" && [ ! -e "$1" ]; }

names=("with blank" $'tab\there' $'new\nline' 'back\nslash' 'back\134slash')
for i in "${!names[@]}"; do
  name=${names[$i]}
  label=$(printf %q "$name")
  above="$tmp/case $i"
  point="$above/$name/rootfs"
  victim="$tmp/victim $i"
  mkdir -p "$point" "$victim"
  echo keep >"$victim/notes.txt"
  mount --bind "$victim" "$point"

  seen=$(kelvrane_mounts_under "$above" | tr '\0' '|')
  check "[$label] the mount point is listed" [ "$seen" = "$point|" ]
  check "[$label] deleting above the mount is refused" refused "$above"
  check "[$label] the mounted folder keeps its file" [ -f "$victim/notes.txt" ]
  check "[$label] unmounting below the folder succeeds" kelvrane_unmount_under "$above"
  check "[$label] nothing is mounted below it then" [ -z "$(kelvrane_mounts_text "$above")" ]
  check "[$label] then it is deleted" deleted "$above"
  check "[$label] and the folder that was mounted is untouched" [ -f "$victim/notes.txt" ]
done

# A link named as the folder to delete, with or without a trailing slash,
# and a link inside a folder that is deleted.
others="$tmp/someone elses-wine"
mkdir -p "$others/drive_c"
echo keep >"$others/drive_c/notes.txt"
forms=(link link/ link// inside)
for i in "${!forms[@]}"; do
  form=${forms[$i]}
  place="$tmp/links $i"
  mkdir -p "$place"
  case "$form" in
    inside) mkdir "$place/prefix-test"; ln -s "$others" "$place/prefix-test/wine"; target="$place/prefix-test" ;;
    *) ln -s "$others" "$place/prefix-test"; target="$place/prefix-test${form#link}" ;;
  esac
  check "[$form] the link is deleted" deleted "$target"
  check "[$form] the link is gone, not just emptied" [ ! -L "$place/prefix-test" ]
  check "[$form] the folder it pointed to keeps its file" [ -f "$others/drive_c/notes.txt" ]
done
kelvrane_test_end
