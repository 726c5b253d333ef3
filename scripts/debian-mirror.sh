#!/usr/bin/env bash
# Sourced: the Debian mirror this machine's apt already uses, for the
# chroots made with debootstrap (scripts/win32-testbed/make-chroot.sh,
# .ci/run).
#   kelvrane_debian_mirror   prints the URI of the first deb822 or one-line
#                            source of the main archive (ending in /debian),
#                            or nothing when there is none
kelvrane_debian_mirror() {
  local uri
  uri=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
        sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\/debian\)\/\{0,1\}$/\1/p' | head -n 1)
  [ -n "$uri" ] || uri=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
        sed -n 's/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\{0,1\}\([^[:space:]]*\/debian\)\/\{0,1\}[[:space:]].*$/\2/p' | head -n 1)
  echo "$uri"
}
