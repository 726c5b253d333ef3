#!/usr/bin/env bash
# The chaos checker (scripts/chaos-check.py) on small fixtures: six real
# runs (a /wait-ready answered OK, a bridge pulled out during the hold, Ctrl+C
# just as a wait for a silent modem ran out, Ctrl+C before the program began,
# Ctrl+C in a reset given /wait-ready, a modem's ERROR and then its bridge
# pulled out), each
# changed in one place so that it breaks one invariant, or changed where the
# invariant must still hold. Every row must give the checker's verdict named.
#   chaos_check_test.sh CHECKER
set -euo pipefail
checker=$1
fixtures=$(cd "$(dirname "$0")/fixtures" && pwd)
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
failures=0

# case_row NAME FIXTURE FILE SED EXPECTED: FILE of FIXTURE edited by the sed
# script (or, for "+TEXT", TEXT added as lines, \n between them); EXPECTED is "held" or the
# invariant the checker must name as broken.
case_row() {
  local name=$1 fixture=$2 file=$3 script=$4 expected=$5 status=0
  rm -rf -- "$work/run"
  cp -R "$fixtures/$fixture" "$work/run"
  case "$script" in
    +*) printf '%b\n' "${script#+}" >>"$work/run/$file" ;;
    ?*) sed -i -E "$script" "$work/run/$file" ;;
  esac
  python3 "$checker" "$work/run" >"$work/report" 2>&1 || status=$?
  if [ "$expected" = held ]; then
    if [ $status -eq 0 ]; then echo "PASS: $name: every invariant held"; return; fi
  elif [ $status -eq 1 ] && grep -q "^  $expected: " "$work/report" &&
       [ "$(grep -c '^  [a-z]*: ' "$work/report")" -eq 2 ]; then
    # the broken invariant and the replay line, nothing else
    echo "PASS: $name: $expected broken"; return
  fi
  echo "FAIL: $name: expected $expected, the checker said (exit code $status):" >&2
  cat "$work/report" >&2
  failures=$((failures + 1))
}

#        name                                        fixture         file      sed script                                         expected
case_row "a run answered OK"                         wait-ready-ok   ""        ""                                                 held
case_row "no release after the clear"                wait-ready-ok   log       '/^#82 /d'                                        release
case_row "the port never closed"                     wait-ready-ok   log       '/close \(owner\)/d'                               handles
case_row "the port does not open again"              wait-ready-ok   meta      's/^open_again=1/open_again=0/'                    handles
case_row "exit code 10 after the modem's OK"         wait-ready-ok   meta      's/^exit=0/exit=10/'                               exit
case_row "exit code 0 though only ERROR was read"    wait-ready-ok   log       's/out: 41 54 0D 0D 0A 4F 4B 0D 0A/out: 45 52 52 4F 52 0D 0A/' exit
case_row "closed 40 s after it opened"               wait-ready-ok   log       's/^(#97 +)814301/\1854301/'                       bound
case_row "killed at the hard stop"                   wait-ready-ok   meta      's/^killed=0/killed=1/'                            bound
case_row "Ctrl+C and 20 s more"                      wait-ready-ok   meta      's/^ctrl_c_at_ms=-1/ctrl_c_at_ms=100/; s/^ctrl_c_sent=0/ctrl_c_sent=1/; s/^wall_ms=.*/wall_ms=20100/' bound
case_row "an open of the other port"                 wait-ready-ok   other.log '+#1 830390.639 ms  pid 832   open granted  -> STATUS_SUCCESS  pins(5..0) 111111  modem up' others
case_row "pulled out while held: exit code 4"        pulled-in-hold  ""        ""                                                 held
case_row "pulled out before the release was tried"   pulled-in-hold  log       '/^#264 /d'                                        held
case_row "held low and no pull, no release"          pulled-in-hold  log       '/^#264 /d; /config mode vanish/d'                 release
case_row "exit code 0 after refused requests"        pulled-in-hold  meta      's/^exit=4/exit=0/'                                exit
case_row "Ctrl+C as the wait ran out: 10 wins"       ctrl-c-at-wait-bound "" ""                                             held
case_row "Ctrl+C as the wait ran out: 7 too"         ctrl-c-at-wait-bound meta 's/^exit=10/exit=7/'                         held
case_row "Ctrl+C early in the wait: 7, not 10"       ctrl-c-at-wait-bound log  '/^#1(49[0-9]|50[0-6]) /d'                   exit
case_row "Ctrl+C before the program began: Wine's 0" ctrl-c-at-start ""        ""                                                 held
case_row "... but not once it had opened the port"   ctrl-c-at-start log       '+#1129   1250800.000 ms  pid 808   open granted  -> STATUS_SUCCESS  pins(5..0) 010111  modem up\n#1130   1250900.000 ms  pid 808   close (owner)  pins(5..0) 010111  modem up' exit
case_row "Ctrl+C in a reset with /wait-ready: 7"     ctrl-c-in-reset-with-wait "" ""                                        held
case_row "... not 10, though no wait came"           ctrl-c-in-reset-with-wait meta 's/^exit=7/exit=10/'                    exit
case_row "ERROR, then the bridge pulled: 10"         error-then-pulled "" ""                                                held
case_row "... not 11: the line failed"               error-then-pulled meta 's/^exit=10/exit=11/'                           exit
[ $failures -eq 0 ] || { echo "$failures rows failed" >&2; exit 1; }
