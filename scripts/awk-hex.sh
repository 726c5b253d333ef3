#!/usr/bin/env bash
# Sourced by the scripts that read objdump's and the linker's figures:
# KELVRANE_AWK_HEX is the awk function hex(s), the number a hexadecimal text
# stands for (with or without 0x). Debian's awk (mawk) has no strtonum.
#   awk "$KELVRANE_AWK_HEX"' { print hex($1) }'
KELVRANE_AWK_HEX='
  function hex(s,   i, v) { v = 0; s = tolower(s); sub(/^0x/, "", s)
    for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
    return v }'
