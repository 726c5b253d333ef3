#!/usr/bin/env bash
# The chaos checker (scripts/chaos-check.py) on small fixtures: seventeen
# real runs (a /wait-ready answered OK, a bridge pulled out during the hold,
# Ctrl+C just as a wait for a silent modem ran out, Ctrl+C before the program
# began, Ctrl+C as Wine started it (ended only after the open), Ctrl+C in a
# reset given /wait-ready, in a release read back late after it, in the
# reset's own read-back, a modem's ERROR and then its bridge pulled out; a
# /check answered OK in two pieces, one whose GPIO read was refused, one with
# no answer, one whose bound ran out in a read left pending, one whose bound
# ran out while it closed the port; a /watch that reset the modem and was
# then ended by Ctrl+C, one pulled out as it opened the port, one that saw a
# bridge of another make with its serial number), each changed in one place
# so that it breaks one invariant, or changed where the invariant must still
# hold. Every row must give the checker's verdict named.
#   chaos_check_test.sh CHECKER
set -euo pipefail
checker=$1
fixtures=$(cd "$(dirname "$0")/fixtures" && pwd)
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
failures=0

# case_row NAME FIXTURE FILES SED EXPECTED: each of FILES (blank-separated) of
# FIXTURE edited by the sed script (or, for "+TEXT", TEXT added as lines to
# the one file, \n between them); EXPECTED is "held" or the
# invariant the checker must name as broken.
case_row() {
  local name=$1 fixture=$2 file=$3 script=$4 expected=$5 status=0
  rm -rf -- "$work/run"
  cp -R "$fixtures/$fixture" "$work/run"
  case "$script" in
    +*) printf '%b\n' "${script#+}" >>"$work/run/$file" ;;
    ?*) for one in $file; do sed -i -E "$script" "$work/run/$one"; done ;;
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
case_row "no release after the clear, low to the close" wait-ready-ok "log meta" '/^#82 /d; /^#(8[3-9]|9[0-7]) /s/pins\(5\.\.0\) 010111/pins(5..0) 010011/; s/^exit=0/exit=12/' release
# The level decides: a release the driver carried out after the program had
# given up on it (reported cancelled) leaves GPIO 2 high.
case_row "a release reported cancelled, yet made: 4" wait-ready-ok   "log meta" 's/^(#82 .*)STATUS_SUCCESS/\1STATUS_CANCELLED/; s/^exit=0/exit=4/' held
case_row "the port never closed"                     wait-ready-ok   log       '/close \(owner\)/d'                               handles
case_row "the port does not open again"              wait-ready-ok   meta      's/^open_again=1/open_again=0/'                    handles
case_row "exit code 10 after the modem's OK"         wait-ready-ok   meta      's/^exit=0/exit=10/'                               exit
case_row "exit code 0 though only ERROR was read"    wait-ready-ok   log       's/out: 41 54 0D 0D 0A 4F 4B 0D 0A/out: 45 52 52 4F 52 0D 0A/' exit
case_row "closed 40 s after it opened"               wait-ready-ok   log       's/^(#97 +)814301/\1854301/'                       bound
case_row "killed at the hard stop"                   wait-ready-ok   meta      's/^killed=0/killed=1/'                            bound
case_row "Ctrl+C and 20 s more"                      wait-ready-ok   meta      's/^ctrl_c_at_ms=-1/ctrl_c_at_ms=100/; s/^ctrl_c_sent=0/ctrl_c_sent=1/; s/^wall_ms=.*/wall_ms=20100/' bound
case_row "an open of the other port"                 wait-ready-ok   other.log '+#1 830390.639 ms  pid 832   open granted  -> STATUS_SUCCESS  pins(5..0) 111111  modem up' others
# A release the driver refused is no release: GPIO 2's level at the close
# decides, unless the run says it is left low and ends with code 12.
refuse_release='s/^(#82 .*)STATUS_SUCCESS  out: -  pins\(5\.\.0\) 010111  modem booting/\1STATUS_ACCESS_DENIED  out: -  pins(5..0) 010011  modem held/; /^#(8[3-9]|9[0-7]) /s/pins\(5\.\.0\) 010111/pins(5..0) 010011/'
case_row "a refused release, 010011 to the close, no word" wait-ready-ok "log meta" "$refuse_release; s/^exit=0/exit=12/"          release
case_row "... said so, code 12"                      wait-ready-ok   "log meta out" "$refuse_release; s/^exit=0/exit=12/; \$a COM42: GPIO 2 is left low: it reads low after 3 more release writes" held
case_row "... said so, but code 0"                   wait-ready-ok   "log out" "$refuse_release; \$a COM42: GPIO 2 is left low: it reads low after 3 more release writes" exit
case_row "code 12 with GPIO 2 high at the close"     wait-ready-ok   meta      's/^exit=0/exit=12/'                               exit
case_row "pulled out while held: exit code 4"        pulled-in-hold  ""        ""                                                 held
case_row "pulled out before the release was tried"   pulled-in-hold  log       '/^#264 /d'                                        held
case_row "held low and no pull, no release"          pulled-in-hold  "log meta" '/^#264 /d; /config mode vanish/d; s/^exit=4/exit=12/' release
case_row "exit code 0 after refused requests"        pulled-in-hold  meta      's/^exit=4/exit=0/'                                exit
# The hold lasts /low-ms from the clear's answer to the release, a pull or
# not; only being told to end cuts it short.
case_row "the release 100 ms after the clear, /low-ms 1487" pulled-in-hold log 's/^#264 +831882\.447/#264     830493.736/' hold
case_row "... after a Ctrl+C"                        pulled-in-hold  "log meta" 's/^#264 +831882\.447/#264     830493.736/; s/^ctrl_c_at_ms=-1/ctrl_c_at_ms=500/; s/^ctrl_c_sent=0/ctrl_c_sent=1/' held
case_row "Ctrl+C as the wait ran out: 10 wins"       ctrl-c-at-wait-bound "" ""                                             held
case_row "Ctrl+C as the wait ran out: 7 too"         ctrl-c-at-wait-bound meta 's/^exit=10/exit=7/'                         held
case_row "Ctrl+C early in the wait: 7, not 10"       ctrl-c-at-wait-bound log  '/^#1(49[0-9]|50[0-6]) /d'                   exit
case_row "Ctrl+C before the program began: Wine's 0" ctrl-c-at-start ""        ""                                                 held
case_row "... also once it had opened (Wine ends it late)"   ctrl-c-at-start log       '+#1129   1250800.000 ms  pid 808   open granted  -> STATUS_SUCCESS  pins(5..0) 010111  modem up\n#1130   1250900.000 ms  pid 808   close (owner)  pins(5..0) 010111  modem up' held
case_row "Ctrl+C in a reset with /wait-ready: 7"     ctrl-c-in-reset-with-wait "" ""                                        held
case_row "... not 10, though no wait came"           ctrl-c-in-reset-with-wait meta 's/^exit=7/exit=10/'                    exit
# Ctrl+C in a release the driver delayed; the read-back after it left pending
# and cancelled, the release written again and read high: 7, as the reset's
# own requests went through.
case_row "Ctrl+C, the release read back late: 7"     ctrl-c-release-retried "" ""                                           held
case_row "... 4 as well (near the read-back)"         ctrl-c-release-retried meta 's/^exit=7/exit=4/'                        held
case_row "... not 0"                                 ctrl-c-release-retried meta 's/^exit=7/exit=0/'                        exit
case_row "... a reset's write refused: 4"            ctrl-c-release-retried "log meta" 's/^(#187 .*)STATUS_SUCCESS/\1STATUS_ACCESS_DENIED/; s/^exit=7/exit=4/' held
# Ctrl+C while the reset's own read-back was left pending, then cancelled: 4.
case_row "Ctrl+C in the read-back: 4"                ctrl-c-in-read-back "" ""                                             held
case_row "... not 0"                                 ctrl-c-in-read-back meta 's/^exit=4/exit=0/'                          exit
# Ctrl+C early in Wine's start, which ended the process only once the program
# had opened the port: no line, no register request, Wine's 0.
case_row "Ctrl+C as Wine started: 0"                 ctrl-c-as-wine-starts "" ""                                           held
case_row "... but a register read: 0"                ctrl-c-as-wine-starts log '/^#982 /a #982   16775390.000 ms  pid 448   REG_READ_BLOCK  in: 10 00 00 00 01 00  -> STATUS_SUCCESS  out: 03 00  pins(5..0) 010111  modem up' exit
case_row "ERROR, then the bridge pulled: 10"         error-then-pulled "" ""                                                held
case_row "... not 11: the line failed"               error-then-pulled meta 's/^exit=10/exit=11/'                           exit
case_row "/check: OK in two pieces: 0"                check-ok-in-pieces "" ""                                               held
case_row "... not 2: the line was whole"             check-ok-in-pieces meta 's/^exit=0/exit=2/'                            exit
case_row "... and a /check writes no register"       check-ok-in-pieces log  '/^#60 /i #599    5727295.000 ms  pid 936   REG_WRITE_BLOCK  in: 1D 00 04 00 00 00  -> STATUS_SUCCESS  out: -  pins(5..0) 010111  modem up' release
case_row "... the port left open"                    check-ok-in-pieces log  '/close \(owner\)/d'                         handles
case_row "... 0, though the line failed before OK"  check-ok-in-pieces log  's/^(#59 .*read  -> )STATUS_SUCCESS/\1STATUS_DEVICE_REMOVED/' exit
case_row "/check: a refused GPIO read: 3"            check-read-refused "" ""                                               held
case_row "... not 2: it decided nothing"             check-read-refused meta 's/^exit=3/exit=2/'                            exit
case_row "... GPIO 2 read low: 2"                    check-read-refused "log meta" 's/^(#158 .*)STATUS_INVALID_DEVICE_REQUEST  out: -/\1STATUS_SUCCESS  out: 13 00/; s/^exit=3/exit=2/' held
# /timeout 1 ran out in a GPIO read left pending: UNKNOWN, and the handle
# closed at the process's end, under another process's ID.
case_row "/check: its bound in a pending read: 3"     check-bound-pending "" ""                                              held
case_row "... the handle never closed"               check-bound-pending log '/^#266 /d'                                    handles
# /timeout 1 ran out while the port was closing (its handle closed at the
# process's end): UNKNOWN, as the device saw the check take most of the bound.
case_row "/check: its bound while closing: 3"        check-bound-closing "" ""                                              held
case_row "... 3 with no word of the bound"           check-bound-closing out 's/timed out after 1 s while closing the port/could not be checked/' exit
case_row "... a bound of 3 s claimed after 0.9 s"    check-bound-closing "meta out" 's|/timeout 1|/timeout 3|; s/timed out after 1 s/timed out after 3 s/' exit
case_row "/check: no answer within 2 s: 2"           check-no-answer "" ""                                                  held
case_row "... not 0"                                 check-no-answer meta 's/^exit=2/exit=0/'                               exit
case_row "... closed 12 s after it opened"           check-no-answer log  's/^(#314 +)5743338/\15753338/'                  bound
case_row "... the port was not there: 2"             check-no-answer log  '/pid 1944 /d'                                    held
case_row "... not 3"                                 check-no-answer "log meta" '/pid 1944 /d; s/^exit=2/exit=3/'               exit
# A bridge of another make with the serial number beside it from the start:
# plain serial:TEXT names two bridges, undecided (3); serial:VID:PID:TEXT, one.
case_row "... two makes, plain serial:TEXT: 3"        check-no-answer "log meta" '/pid 1944 /d; s/^exit=2/exit=3/; s/^pulled_at_ms=-1/&\ntwin=1 twin_at_ms=-1/' held
case_row "... two makes, plain serial:TEXT: not 2"    check-no-answer "log meta" '/pid 1944 /d; s/^pulled_at_ms=-1/&\ntwin=1 twin_at_ms=-1/' exit
case_row "... two makes, serial:VID:PID:TEXT: 2"      check-no-answer "log meta" '/pid 1944 /d; s/^pulled_at_ms=-1/&\ntwin=1 twin_at_ms=-1/; s/serial:KELVCOM44/serial:F055:4B56:KELVCOM44/' held
case_row "/watch: a reset, then Ctrl+C: 0"           watch-reset-then-ctrl-c "" ""                                          held
case_row "... no release after the reset's clear"    watch-reset-then-ctrl-c "log meta" '/^#646 /d; /^#(6[5-9][0-9]|70[01]) /s/pins\(5\.\.0\) 010111/pins(5..0) 010011/; s/^exit=0/exit=12/' release
case_row "... a check's port left open"              watch-reset-then-ctrl-c log '/^#557 /d'                                handles
case_row "... not 10"                                watch-reset-then-ctrl-c meta 's/^exit=0/exit=10/'                      exit
case_row "... ended without a Ctrl+C"                watch-reset-then-ctrl-c meta 's/^ctrl_c_sent=1/ctrl_c_sent=0/; s/^ctrl_c_at_ms=.*/ctrl_c_at_ms=-1/' exit
case_row "... ended 15 s after the Ctrl+C"           watch-reset-then-ctrl-c meta 's/^wall_ms=.*/wall_ms=20854/'            held
case_row "... ended 17 s after the Ctrl+C"           watch-reset-then-ctrl-c meta 's/^wall_ms=.*/wall_ms=22854/'            bound
case_row "... the other make said once"              watch-reset-then-ctrl-c out '+2026-12-17T14:29:06+00:00 port: serial:KELVCOM40 is not there: the bridge on COM41 (F055:4B57) has this serial number but another make than F055:4B56: not this bridge; nothing is written to it' held
case_row "... the other make said twice"             watch-reset-then-ctrl-c out '+2026-12-17T14:29:06+00:00 port: serial:KELVCOM40 is not there: another make\n2026-12-17T14:29:07+00:00 port: serial:KELVCOM40 is not there: another make' watch
case_row "... an AT on the other port"               watch-reset-then-ctrl-c other.log '+#9 5799000.000 ms  pid 1484  write  in: 41 54 0D  "AT<CR>"  -> STATUS_SUCCESS  pins(5..0) 111111  modem up' others
# A bridge pulled out as a /watch opened it: the device refused the open,
# yet Wine gave a handle, which closes as "not the owner".
case_row "/watch: pulled out at an open: 0"          watch-pulled-at-open "" ""                                             held
case_row "... the granted open never closed"         watch-pulled-at-open log '/^#71 /d'                                    handles
# A /watch of serial:TEXT, then a bridge of another make with the serial
# number plugged in and the watched bridge pulled out: said once, never opened.
case_row "/watch: another make, said once: 0"        watch-other-make "" ""                                                 held
case_row "... an open of the other make"             watch-other-make other.log '+#9 12589000.000 ms  pid 408   open granted  -> STATUS_SUCCESS  pins(5..0) 111111  modem up' others
case_row "... said on every look"                    watch-other-make out '/^.* port: /p'                                   watch
# A /watch judged by its own log and the device log: reset writes need
# /misses checks before them; the log's miss count and waits follow the rules.
insert_reset=$'/^#509 /a #509   5794182.600 ms  pid 1484  REG_WRITE_BLOCK  in: 1B 00 2C 00 00 00  -> STATUS_SUCCESS  out: -  pins(5..0) 010111  modem up\\\n#509   5794182.700 ms  pid 1484  REG_WRITE_BLOCK  in: 1D 00 04 00 00 00  -> STATUS_SUCCESS  out: -  pins(5..0) 010111  modem up\\\n#509   5794182.800 ms  pid 1484  REG_WRITE_BLOCK  in: 1E 00 04 00 00 00  -> STATUS_SUCCESS  out: -  pins(5..0) 010011  modem held\\\n#509   5794182.900 ms  pid 1484  REG_WRITE_BLOCK  in: 1D 00 04 00 00 00  -> STATUS_SUCCESS  out: -  pins(5..0) 010111  modem booting'
case_row "/watch: reset writes during miss 1 of 3"   watch-reset-then-ctrl-c log "$insert_reset"                               watch
case_row "... miss 2 of 3 left out of its log"       watch-reset-then-ctrl-c out '/miss: 2 of 3/d'                           watch
case_row "... the reset at miss 2 of 3"              watch-reset-then-ctrl-c out 's/(miss: 2 of 3: .*)$/\1; resetting the modem (GPIO 2 low for 0 ms), then waiting up to 4 s on the port for the modem/' watch
case_row "... miss 3 of 2, /misses 3"                watch-reset-then-ctrl-c out 's/miss: 3 of 3/miss: 3 of 2/'              watch
case_row "... a first reset waiting 8 s, /wait-ready 4" watch-reset-then-ctrl-c out 's/waiting up to 4 s on the port for the modem/waiting up to 4 s on the port for the modem and 4 s more without it/' watch
case_row "... the wait not doubled after no help"    watch-reset-then-ctrl-c out '+2026-12-17T14:29:07+00:00 backoff: the modem did not answer within 4 s after the reset: backing off 4 s; the next reset'"'"'s wait is 4 s' watch
case_row "... doubled"                               watch-reset-then-ctrl-c out '+2026-12-17T14:29:07+00:00 backoff: the modem did not answer within 4 s after the reset: backing off 4 s; the next reset'"'"'s wait is 8 s' held
# (the reset's session made a fourth check: GPIO 2 read high, AT, only ERROR)
case_row "... no reset after miss 3 of 3"             watch-reset-then-ctrl-c log '/^#64[3-6] /d; s/^(#642 .*)in: 10 00 00 00 01 00  -> STATUS_SUCCESS  out: 03 00/\1in: 1F 00 00 00 00 00  -> STATUS_SUCCESS  out: 17 00/' watch
case_row "... a reset in the device log, none in its log" watch-reset-then-ctrl-c out 's/; resetting the modem.*//; /miss: 3 of 3/d'  watch
case_row "... GPIO 2 left low at the close: code 12" watch-reset-then-ctrl-c "log meta out" '/^#646 /d; /^#(6[5-9][0-9]|70[01]) /s/pins\(5\.\.0\) 010111/pins(5..0) 010011/; s/^exit=0/exit=12/; s/(stopped: .*)$/\1; GPIO 2 is left low: the modem is held in reset/' held
case_row "... but code 0"                            watch-reset-then-ctrl-c "log out" '/^#646 /d; /^#(6[5-9][0-9]|70[01]) /s/pins\(5\.\.0\) 010111/pins(5..0) 010011/; s/(stopped: .*)$/\1; GPIO 2 is left low: the modem is held in reset/' exit

# A run made again keeps its earlier attempt, and the summary counts it with why.
rm -rf -- "$work/run"
cp -R "$fixtures/wait-ready-ok" "$work/run"
mkdir "$work/run/attempt-1"
echo "exit code 1 with no output and no open of the port: Wine did not start the program" >"$work/run/attempt-1/reason"
status=0
python3 "$checker" "$work/run" >"$work/report" 2>&1 || status=$?
if [ $status -eq 0 ] && grep -q "^runs made again (Wine failed before the program began): 1$" "$work/report" &&
   grep -q "^       1  exit code 1 with no output" "$work/report"; then
  echo "PASS: a run made again: counted, with why"
else
  echo "FAIL: a run made again: not counted (exit code $status):" >&2
  cat "$work/report" >&2
  failures=$((failures + 1))
fi
[ $failures -eq 0 ] || { echo "$failures rows failed" >&2; exit 1; }
