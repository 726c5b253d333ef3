#!/usr/bin/env bash
# /watch's outlets for the people who keep many machines, with the 64-bit
# Kelvrane.com under Wine against the simulated bridge:
#   /eventlog: each event that matters reaches ReportEventW with its ID and
#     type (Wine's advapi fixme line shows both) and the watch's own line as
#     its string (Wine's eventlog channel: trace for information, warn for a
#     warning, err for an error); the misses before the one that calls a
#     reset, the answers during a reset's wait and the checks do not;
#   /metrics FILE.prom: every version of the file the watch writes passes
#     `promtool check metrics` and reads back with the figures of the run;
#     no temporary file is left; a file that cannot be written at start
#     stops the watch with exit code 8;
#   /eventlog-install and /eventlog-remove against the prefix's registry:
#     the one key with its two values, nothing else, and gone again.
#   watch_outlets_test.sh KELVRANE_COM SIM_SH   (WINEPREFIX: a prefix with the simulated USB UART)
set -euo pipefail
program=$1 sim=$2
port=COM86
. "$(dirname "$0")/../cli/port_test_lib.sh"
cleanup() {
  "$wine" "$program" /eventlog-remove >/dev/null 2>&1 || true
  port_test_cleanup
}
fail() {
  echo "FAIL: $*" >&2
  echo "--- the last program's standard output:" >&2; cat "$work/out" >&2 2>/dev/null || true
  echo "--- the events Wine saw:" >&2; cat "$work/events" >&2 2>/dev/null || true
  exit 1
}
logged() { grep -qE -- "$1" "$work/out"; }
in_hold() { "$sim" log "$port" | grep -q "REG_WRITE_BLOCK.*in: 1E"; }
key='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\Kelvrane'

# start_watch ARGS...: the watch with Wine's eventlog channel on; its
# standard error (Wine's lines) in $work/wine.
start_watch() {
  : >"$work/out"
  WINEDEBUG=+eventlog "$wine" "$program" /watch "$port" /eventlog "$@" >"$work/out" 2>"$work/wine" &
  pid=$!
  wait_for 300 logged " watching: $port" || fail "the watch did not start"
}
# The reported events, one line each: ID TYPE CLASS TEXT. Wine 8 prints
# "fixme:advapi:ReportEventW (source,TYPE,category,ID,...)" and then the
# string on the eventlog channel with the class the type gives.
events() {
  tr -d '\r' <"$work/wine" | awk '
    /:fixme:advapi:ReportEventW \(/ {
      split(substr($0, index($0, "(") + 1), f, ",")
      type = f[2]; id = f[4]; next
    }
    /:eventlog:ReportEventW L"/ {
      n = split($0, p, ":"); class = p[2]
      text = substr($0, index($0, "L\"") + 2); sub(/"$/, "", text)
      printf "%s %s %s %s\n", id, type, class, text
    }' | while read -r id type class text; do
      printf '%d %s %s %s\n' "$id" "$type" "$class" "${text//\\\\/\\}"
    done >"$work/events"
  cat "$work/events"
}
# check_events "ID ID ...": the IDs in order; each with the class its type
# calls for and the text of a line the watch logged.
check_events() {
  local ids
  ids=$(events | awk '{print $1}' | tr '\n' ' ')
  [ "$ids" = "$1 " ] || fail "the reported IDs were: $ids, not: $1"
  local id type class text
  while read -r id type class text; do
    case "$type:$class" in
      0x0004:trace|0x0002:warn|0x0001:err) ;;
      *) fail "event $id of type $type came on Wine's $class channel" ;;
    esac
    { grep -qF -- ": $text" "$work/out" || grep -v ':eventlog:' "$work/wine" | grep -qF -- "$text"; } ||
      fail "event $id's string is no line the watch wrote: $text"
  done <"$work/events"
}
type_of() { awk -v id="$1" '$1 == id {print $2; exit}' "$work/events"; }

"$sim" add "$port" --modem hang-after 2 --boot-ms 500 >/dev/null

# 1. A hung modem reset and back, its bridge pulled out and back, a log
# that cannot be written any more; the metrics file after every check.
mkdir -p "$work/metrics" "$work/snapshots" "$work/logs"
prom="$work/metrics/kelvrane.prom"
start_watch /every 1 /misses 2 /wait-ready 10 /log "$(winepath -w "$work/logs/watch.log")" \
  /metrics "$(winepath -w "$prom")"
logged " log: the Event Log source Kelvrane is not registered.*/eventlog-install" ||
  fail "no line says how to register the event source"
# Every version of the file, kept by its content, while the watch runs.
(
  while kill -0 "$pid" 2>/dev/null; do
    if [ -f "$prom" ]; then
      copy="$work/snapshots/$(md5sum <"$prom" 2>/dev/null | cut -c1-16).prom"
      cp "$prom" "$copy.part" 2>/dev/null && mv -f "$copy.part" "$copy"
    fi
    sleep 0.05
  done
) &
poller=$!
wait_for 600 logged " back: $port answered AT .*after the reset, which helped" || fail "the hung modem was not brought back"
"$sim" set "$port" --mode vanish >/dev/null
wait_for 100 logged " port: $port is not there" || fail "the pulled bridge was not seen"
# The version that says so, waited for rather than left to the poller's beat.
wait_for 100 grep -q "kelvrane_port_present{port=\"$port\"} 0" "$prom" || fail "no version says the port was gone"
cp "$prom" "$work/snapshots/port-gone.prom"
"$sim" set "$port" --mode normal --modem normal >/dev/null
wait_for 100 logged " port: $port is there again" || fail "the bridge plugged in again was not seen"
# A folder where the log was: the last line cannot be written (all is well
# meanwhile, so nothing else is written before it).
rm -f "$work/logs/watch.log"; mkdir "$work/logs/watch.log"
stop_watch 0
grep -q "^Cannot write the log" "$work/wine" || fail "the log's trouble was not said"
wait "$poller" || true
rm -f "$work"/snapshots/*.part
check_events "1000 1000 1002 1003 1005 1010 1012 1001 1014"
[ "$(type_of 1002)" = 0x0002 ] && [ "$(type_of 1014)" = 0x0001 ] && [ "$(type_of 1005)" = 0x0004 ] ||
  fail "the types were not warning, error and information"
echo "PASS: the Event Log: started, the reset called, made, back, the bridge gone and back, stopped, the log lost"

versions=("$work"/snapshots/*.prom)
[ "${#versions[@]}" -ge 6 ] || fail "only ${#versions[@]} versions of the metrics file were seen"
for file in "${versions[@]}" "$prom"; do
  promtool check metrics <"$file" >"$work/promtool" 2>&1 || { cat "$work/promtool" >&2; fail "promtool refused $file"; }
done
value() { awk -v s="$1" 'index($0, s " ") == 1 {print $2}' "$prom"; }
checks=$(value "kelvrane_checks_total{port=\"$port\"}")
[ "${checks:-0}" -ge 5 ] || fail "kelvrane_checks_total is ${checks:-missing}"
[ "$(value "kelvrane_misses_total{port=\"$port\"}")" = 2 ] || fail "kelvrane_misses_total is not 2"
[ "$(value "kelvrane_resets_total{port=\"$port\",outcome=\"answered\"}")" = 1 ] || fail "not one reset answered"
[ "$(value "kelvrane_resets_total{port=\"$port\",outcome=\"no_answer\"}")" = 0 ] || fail "a reset without an answer"
[ "$(value "kelvrane_modem_up{port=\"$port\"}")" = 1 ] || fail "the modem not up at the last check"
[ "$(value "kelvrane_port_present{port=\"$port\"}")" = 1 ] || fail "the port not present at the last check"
grep -l "kelvrane_port_present{port=\"$port\"} 0" "${versions[@]}" >/dev/null || fail "no version says the port was gone"
[ "$(value "kelvrane_reset_pin_high{port=\"$port\"}")" = 1 ] || fail "GPIO 2 not high"
stamp=$(value "kelvrane_last_check_timestamp_seconds{port=\"$port\"}")
awk -v t="$stamp" -v now="$(date +%s)" 'BEGIN { exit !(t > now - 60 && t <= now + 1) }' ||
  fail "the last check's time $stamp is not a moment ago"
grep -l "kelvrane_modem_up{port=\"$port\"} 0" "${versions[@]}" >/dev/null || fail "no version says the modem was down"
[ -z "$(find "$work/metrics" -name '*.tmp')" ] || fail "a temporary file was left beside the metrics file"
echo "PASS: the metrics file: ${#versions[@]} versions, each passed promtool check metrics; the figures read back"

# 2. The pin: a release refused during the hold (an error), then found held
# low and released once the driver answers again (a warning).
"$sim" set "$port" --mode normal --modem dead --boot-ms 0 >/dev/null
"$sim" clear "$port" >/dev/null
start_watch /every 1 /misses 1 /low-ms 3000 /wait-ready 10
wait_for 300 in_hold || fail "the hold did not begin"
"$sim" set "$port" --mode refuse >/dev/null
wait_for 300 logged " reset: GPIO 2 is still low on $port" || fail "no line says the pin is held"
"$sim" set "$port" --mode normal --modem normal --boot-ms 500 >/dev/null
wait_for 300 logged " back: $port answered AT" || fail "the released modem was not seen back"
stop_watch 0
check_events "1000 1002 1009 1004 1008 1005 1001"
[ "$(type_of 1009)" = 0x0001 ] && [ "$(type_of 1008)" = 0x0002 ] || fail "the pin's events were not an error and a warning"
echo "PASS: the Event Log: the pin held low (an error), found low and released (a warning)"

# 3. A metrics file that cannot be written at start: no watch, exit code 8.
status=0
"$wine" "$program" /watch "$port" /metrics "$(winepath -w "$work/no such folder")\\kelvrane.prom" \
  >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 8 ] || fail "exit code $status for a metrics file that cannot be written, not 8"
grep -q "^Cannot write the metrics file .*kelvrane.prom: " "$work/err" || fail "standard error does not say why"
echo "PASS: a metrics file that cannot be written at start: exit code 8, why on standard error"

# 4. Registering the source in the prefix's registry, and removing it.
"$wine" reg export 'HKLM\SYSTEM\CurrentControlSet\Services\EventLog' "$(winepath -w "$work/before.reg")" >/dev/null 2>&1
status=0
"$wine" "$program" /eventlog-install >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 0 ] || fail "/eventlog-install ended with $status: $(cat "$work/err")"
grep -q "^Registered the event source Kelvrane" "$work/out" || fail "/eventlog-install does not say what it did"
"$wine" reg query "$key" >"$work/key" 2>&1 || fail "the key was not made"
tr -d '\r' <"$work/key" | grep -E '^ +[A-Za-z]' | sort >"$work/values"
expected_path=$(winepath -w "$program")
printf '    EventMessageFile    REG_EXPAND_SZ    %s\n    TypesSupported    REG_DWORD    0x7\n' "$expected_path" | sort >"$work/expected"
diff "$work/expected" "$work/values" >&2 || fail "the key holds other values than EventMessageFile and TypesSupported"
"$wine" reg export 'HKLM\SYSTEM\CurrentControlSet\Services\EventLog' "$(winepath -w "$work/after.reg")" >/dev/null 2>&1
# Without the key's own section, the export is the one from before.
reg_text() { iconv -f UTF-16LE -t UTF-8 "$1" | tr -d '\r'; }
without_key() { awk '/^\[/ { skip = index($0, "\\Application\\Kelvrane]") > 0 } !skip'; }
diff <(reg_text "$work/before.reg") <(reg_text "$work/after.reg" | without_key) >&2 ||
  fail "more than the key changed under EventLog"
reg_text "$work/after.reg" | grep -q 'Application\\Kelvrane\]' || fail "the export lacks the key"
start_watch /every 60
stop_watch 0
! logged " log: " || fail "a registered source is still said to be missing"
"$wine" "$program" /eventlog-remove >"$work/out" 2>"$work/err" || fail "/eventlog-remove failed: $(cat "$work/err")"
grep -q "^Removed the event source Kelvrane" "$work/out" || fail "/eventlog-remove does not say what it did"
! "$wine" reg query "$key" >/dev/null 2>&1 || fail "the key is still there"
"$wine" reg export 'HKLM\SYSTEM\CurrentControlSet\Services\EventLog' "$(winepath -w "$work/removed.reg")" >/dev/null 2>&1
cmp -s "$work/before.reg" "$work/removed.reg" || fail "the registry under EventLog differs from before the install"
"$wine" "$program" /eventlog-remove >"$work/out" 2>"$work/err" || fail "a second /eventlog-remove failed"
grep -q "was not registered: nothing to remove" "$work/out" || fail "a second /eventlog-remove does not say there was nothing"
echo "PASS: /eventlog-install writes the one key and its two values, /eventlog-remove leaves the registry as it was"
