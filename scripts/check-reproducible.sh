#!/usr/bin/env bash
# Releases two copies of the tree from two folders and compares every file of
# their dist/ byte for byte (docs/release.md, "Same source, same bytes").
#   scripts/check-reproducible.sh        (KELVRANE_REPRO_DIR: another work folder)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd -P)
. "$root/scripts/deps.sh"
. "$root/scripts/safe-rm.sh"
. "$root/scripts/awk-hex.sh"
kelvrane_need_packages "${KELVRANE_BUILD_PACKAGES[@]}"

given=$(realpath -m "${KELVRANE_REPRO_DIR:-$root/build/reproducible}")
case "$given/" in
  "$root/build/"*) ;;   # the copies leave build/ out
  "$root/"*)
    echo "check-reproducible: refusing to work in $given: it is inside the source tree, which would be copied into itself; name a folder outside it or below build/" >&2
    exit 2 ;;
esac
mkdir -p "$given"
work=$(mktemp -d "$given/check-reproducible.XXXXXX")
keep_work=no
trap '[ "$keep_work" = yes ] || kelvrane_safe_rm "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
first="$work/a"
second="$work/second-copy/of/the/same/source/kelvrane-b"
mkdir -p "$first" "$second"

copy_source() {
  tar -C "$root" --exclude='./build*' --exclude=./dist --exclude=./.git -cf - . | tar -C "$1" -xf -
}

# release FOLDER TZ LOCALE UMASK
release() {
  local folder=$1
  echo "check-reproducible: releasing from $folder (TZ=$2, LC_ALL=$3, umask $4)"
  if ! (cd "$folder" && umask "$4" && TZ=$2 LC_ALL=$3 scripts/release.sh) >"$folder.log" 2>&1; then
    echo "check-reproducible: the release from $folder failed; its output:" >&2
    tail -n 30 "$folder.log" >&2
    exit 1
  fi
}

copy_source "$first"
copy_source "$second"
release "$first" UTC C 022
# A later second, so any time stamp taken from the clock differs.
sleep 2
release "$second" Pacific/Kiritimati C.UTF-8 077

# Names the sections of a PE file that hold the differing offsets (cmp counts
# from 1, objdump gives each section's file offset and size in hexadecimal).
explain_difference() {
  local a=$1 b=$2
  # cmp's status 1 (the files differ) must not end the script: every file is compared.
  { cmp -l "$a" "$b" || true; } |
    awk -v sections="$(i686-w64-mingw32-objdump -h "$a" 2>/dev/null)" "$KELVRANE_AWK_HEX"'
    BEGIN {
      count = split(sections, line, "\n")
      for (i = 1; i <= count; i++) {
        split(line[i], field, " ")
        if (field[1] ~ /^[0-9]+$/ && field[2] ~ /^\./) {
          n++; name[n] = field[2]; size[n] = hex(field[3]); start[n] = hex(field[6])
        } else if (n && line[i] ~ /ALLOC/ && line[i] !~ /CONTENTS/) {
          size[n] = 0  # .bss: nothing in the file
        }
      }
    }
    {
      offset = $1 - 1; where = "headers"
      for (i = 1; i <= n; i++)
        if (offset >= start[i] && offset < start[i] + size[i]) where = name[i]
      if (!(where in bytes)) { order[++seen] = where; first[where] = offset }
      bytes[where]++; last[where] = offset
    }
    END {
      for (i = 1; i <= seen; i++)
        printf "  %s: %d bytes differ, from offset 0x%x to 0x%x\n", order[i], bytes[order[i]], first[order[i]], last[order[i]]
    }'
}

status=0
for file in "$first"/dist/*; do
  name=$(basename "$file")
  other="$second/dist/$name"
  if [ ! -f "$other" ]; then
    echo "check-reproducible: $name is in the first release only" >&2
    status=1
  elif cmp -s "$file" "$other"; then
    echo "check-reproducible: $name is the same in both ($(stat -c %s "$file") bytes, SHA-256 $(sha256sum <"$file" | cut -d' ' -f1))"
  else
    echo "check-reproducible: $name differs between $first and $second:" >&2
    if [[ "$name" == *.exe || "$name" == *.com ]]; then
      explain_difference "$file" "$other" >&2
    else
      diff "$file" "$other" >&2 || true
    fi
    status=1
  fi
done
for file in "$second"/dist/*; do
  [ -e "$first/dist/$(basename "$file")" ] ||
    { echo "check-reproducible: $(basename "$file") is in the second release only" >&2; status=1; }
done
[ -n "$(ls "$first/dist")" ] || { echo "check-reproducible: the releases hold no file" >&2; status=1; }
if [ "$status" -eq 0 ]; then
  echo "check-reproducible: both releases are byte for byte the same"
else
  keep_work=yes
  echo "check-reproducible: the two releases are left in $work" >&2
fi
exit "$status"
