#!/usr/bin/env bash
# The environment the commands run in, set by them rather than taken from
# whoever started them (a fresh machine, cron or `env -i` gives no locale).
# Sourced first by scripts/run.sh, scripts/test.sh and scripts/test-win32.sh.
#   kelvrane_own_environment ROOT
#     a UTF-8 locale (Wine names a Unix file after a Windows name outside
#     ASCII, "Kelvrane Łódź", only in one; C.UTF-8 needs no package on
#     Debian), files readable by all (a chroot made under umask 077 is
#     unreadable to apt's own user), and ROOT, the worktree, as the current
#     folder
kelvrane_own_environment() {
  export LANG=C.UTF-8 LC_ALL=C.UTF-8
  unset LANGUAGE
  umask 022
  cd "$1" || return
}
