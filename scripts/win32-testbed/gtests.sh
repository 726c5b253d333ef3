#!/usr/bin/env bash
# Sourced by checks.sh, inside the chroot: a 64-bit test program driving a
# shipped file. Needs common.sh and the prefix's environment.
# Runs one 64-bit test program with KELVRANE_EXE naming the shipped file. Its
# XML report must show that ProgramUnderTest ran that very file as an x86
# program (a WOW64 process): the proof the tests drove the 32-bit build.
run_gtests() {
  local exe=$1 program=$2 filter=$3 rc=0
  local log="$logs/$program.log" xml="$logs/$program.xml"
  local test_exe
  test_exe=$(find "$root/build/win64/tests" -name "$program.exe" | head -n 1)
  [ -n "$test_exe" ] || fail "no $program.exe under build/win64/tests: run scripts/build.sh"
  KELVRANE_EXE=$(windows_path "$exe") timeout 1200 "$wine64" "$test_exe" \
    --gtest_filter="ProgramUnderTest.*:$filter" --gtest_output="xml:$(windows_path "$xml")" \
    >"$log" 2>&1 || rc=$?
  tr -d '\r' <"$log" >"$log.txt"
  local summary failed_cases
  summary=$(grep -E '^\[  (PASSED|FAILED)  \]' "$log.txt" | tr '\n' ' ')
  if [ $rc -ne 0 ] || ! grep -q '^\[  PASSED  \]' "$log.txt"; then
    echo "--- $program against $(basename "$exe"): its failures (whole log: $log.txt)" >&2
    grep -E '^\[ *(FAILED) *\]|Failure|Expected|Which is|actual|error' "$log.txt" | tail -n 60 >&2 || true
    echo "--- end of $program's failures" >&2
    failed_cases=$(sed -n 's/^\[  FAILED  \] \([A-Za-z_][A-Za-z0-9_/]*\.[A-Za-z0-9_/]*\).*/\1/p' "$log.txt" | sort -u | tr '\n' ' ')
    fail "$program against $(basename "$exe") failed (exit code $rc): ${failed_cases:+failed: $failed_cases}$summary(whole log: $log.txt)"
  fi
  local program_seen machine_seen
  program_seen=$(grep -o 'name="program" value="[^"]*"' "$xml" 2>/dev/null | head -n 1 | sed 's/.*value="//; s/"$//')
  machine_seen=$(grep -o 'name="machine" value="[^"]*"' "$xml" 2>/dev/null | head -n 1 | sed 's/.*value="//; s/"$//')
  [ "$program_seen" = "$(windows_path "$exe")" ] && [ "$machine_seen" = x86 ] ||
    fail "$program did not drive the shipped $(basename "$exe") as an x86 program (its report names \"$program_seen\", machine \"$machine_seen\")"
  say "$program against $(basename "$exe") (x86, a WOW64 process): $summary"
}
