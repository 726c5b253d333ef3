#!/usr/bin/env bash
# Prints where the bytes of a built executable go: its sections, and from the
# linker's map the parts and the objects that fill them, largest first, so a
# change that bloats the program is seen at once.
#   scripts/size-report.sh EXECUTABLE MAP [OBJDUMP]
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 EXECUTABLE MAP [OBJDUMP]" >&2; exit 2; }
exe=$1 map=$2 objdump=${3:-i686-w64-mingw32-objdump}
[ -f "$exe" ] || { echo "size-report: $exe is missing" >&2; exit 1; }
[ -f "$map" ] || { echo "size-report: $map (the link map) is missing" >&2; exit 1; }
. "$(dirname "$0")/awk-hex.sh"

total=$(stat -c %s "$exe")
echo "Where the $total bytes of $(basename "$exe") go"
"$objdump" -h "$exe" | awk -v total="$total" "$KELVRANE_AWK_HEX"'
  # Two lines a section: index, name, size, ...; then its flags.
  $1 ~ /^[0-9]+$/ && $2 ~ /^\./ { name[++n] = $2; size[n] = hex($3); next }
  n && /CONTENTS/ { file[n] = 1 }
  END {
    printf "  %-16s %8s  %s\n", "section", "bytes", "share of the file"
    for (i = 1; i <= n; i++) {
      if (file[i]) { printf "  %-16s %8d  %4.1f %%\n", name[i], size[i], 100 * size[i] / total; in_sections += size[i] }
      else printf "  %-16s %8d  (memory only, not in the file)\n", name[i], size[i]
    }
    printf "  %-16s %8d  %4.1f %%\n", "headers, padding", total - in_sections, 100 * (total - in_sections) / total
  }'

# The map lists, for each output section, the input sections placed in it and
# the object each came from. Counted: the sections that fill the file (code,
# data, unwind tables, imports, resources); not debug information (split off
# into the .debug file) nor .bss.
awk "$KELVRANE_AWK_HEX"'
  function add(object, bytes,   part, lib) {
    if (bytes == 0 || !counted) return
    sub(/^.*\//, "", object)
    lib = object; sub(/\(.*$/, "", lib)
    if (object ~ /\.res$/ || object ~ /\.rc\.res\)$/) part = "resources (icon, dialogs, version, manifest)"
    else if (lib ~ /^libkelvrane|^libframework|\.obj$/ || object ~ /^objects\.a\(/) part = "our code"
    else if (lib == "libstdc++.a") part = "C++ runtime (libstdc++)"
    else if (lib ~ /^libgcc/) part = "unwinder and compiler helpers (libgcc, libgcc_eh)"
    else if (lib ~ /^lib(kernel32|user32|gdi32|advapi32|comctl32|setupapi|msvcrt)\.a$/) part = "import tables and C library (msvcrt)"
    else part = "MinGW start-up and C extras (crt, libmingw32, libmingwex)"
    parts[part] += bytes; objects[object] += bytes; sum += bytes
  }
  /^Linker script and memory map/ { started = 1; next }
  !started { next }
  /^\.[A-Za-z_$]/ {
    counted = ($1 ~ /^\.(text|data|rdata|eh_frame|pdata|xdata|idata|CRT|tls|rsrc)$/)
    pending = ""
    next
  }
  /^ [^ *]/ && NF == 1 { pending = $1; next }
  /^ [^ *]/ && NF >= 4 && $2 ~ /^0x/ && $3 ~ /^0x/ { add($4, hex($3)); pending = ""; next }
  pending != "" && NF >= 3 && $1 ~ /^0x/ && $2 ~ /^0x/ { add($3, hex($2)); pending = ""; next }
  { pending = "" }
  END {
    printf "From the link map, %d bytes of code, data, unwind tables, imports and resources:\n", sum
    for (p in parts) printf "  %8d  %s\n", parts[p], p | "sort -rn"
    close("sort -rn")
    print "Largest objects:"
    for (o in objects) printf "  %8d  %s\n", objects[o], o | "sort -rn | head -n 15"
    close("sort -rn | head -n 15")
  }' "$map"
