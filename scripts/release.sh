#!/usr/bin/env bash
# Builds the 32-bit Kelvrane.exe that Windows users run and leaves it in dist/
# with its SHA-256 sum. Before copying it checks that the file is a 32-bit x86
# program of the expected subsystem that needs no DLL but Windows' own: a
# build that picked up the MinGW runtime DLLs would start on the build machine
# and nowhere else. Then it prints where the file's bytes go.
#
# The release is built from nothing (build/win32 is made afresh), so that it
# is what any other checkout of the same commit builds: byte for byte the same
# file, with the same SHA-256 (scripts/check-reproducible.sh shows it). Its
# debug information stays beside the build, in build/win32/app/Kelvrane.exe.debug,
# and the shipped files must carry none (scripts/check-no-debug-info.sh).
#
# Signing (Authenticode, SHA-256, with osslsigncode), when these name a
# code-signing certificate; without them the files ship unsigned:
#   KELVRANE_SIGN_PKCS12           the PKCS#12 file with the certificate and its key
#   KELVRANE_SIGN_PASSWORD_FILE    a file whose first line is that file's password
#   KELVRANE_SIGN_TIMESTAMP_URL    optional: an RFC 3161 time-stamp server
# dist/ then holds the signed files, and the sums are those of the signed files.
#   KELVRANE_DIST_DIR              another folder to release into than dist/
#                                  (scripts/test.sh signs its own copy there)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/deps.sh"
kelvrane_need_packages "${KELVRANE_BUILD_PACKAGES[@]}"

sign_pkcs12=${KELVRANE_SIGN_PKCS12:-}
sign_password_file=${KELVRANE_SIGN_PASSWORD_FILE:-}
sign_timestamp_url=${KELVRANE_SIGN_TIMESTAMP_URL:-}
# Checked before the build, so that a wrong name fails at once.
if [ -n "$sign_pkcs12" ] || [ -n "$sign_password_file" ]; then
  [ -n "$sign_pkcs12" ] && [ -n "$sign_password_file" ] || {
    echo "release: signing needs both KELVRANE_SIGN_PKCS12 and KELVRANE_SIGN_PASSWORD_FILE" >&2; exit 1; }
  [ -f "$sign_pkcs12" ] && [ -r "$sign_pkcs12" ] || {
    echo "release: KELVRANE_SIGN_PKCS12: cannot read the certificate file $sign_pkcs12" >&2; exit 1; }
  [ -f "$sign_password_file" ] && [ -r "$sign_password_file" ] || {
    echo "release: KELVRANE_SIGN_PASSWORD_FILE: cannot read the password file $sign_password_file" >&2; exit 1; }
  kelvrane_need_packages "${KELVRANE_SIGN_PACKAGES[@]}"
elif [ -n "$sign_timestamp_url" ]; then
  echo "release: KELVRANE_SIGN_TIMESTAMP_URL is set but no certificate is named (KELVRANE_SIGN_PKCS12)" >&2
  exit 1
fi

build="$root/build/win32"
dist=${KELVRANE_DIST_DIR:-$root/dist}
objdump=i686-w64-mingw32-objdump

# What ships: a file built into build/win32 and the subsystem it must have
# (2: Windows GUI, 3: console). Each goes to dist/ under its own name, with
# NAME.sha256 beside it.
shipped=(
  "app/Kelvrane.exe 2"
  "app/Kelvrane.com 3"
)

rm -rf "$build"
"$root/scripts/build.sh" --win32-only

fail() {
  echo "release: $1: $2" >&2
  echo "release: nothing was copied to $dist" >&2
  exit 1
}

# The DLLs that every Windows system from 7 on carries. Anything else, the
# MinGW runtime (libstdc++, libgcc, libwinpthread) above all, must be linked in.
system_dlls=(kernel32.dll user32.dll gdi32.dll advapi32.dll comctl32.dll setupapi.dll
  msvcrt.dll shell32.dll ole32.dll oleaut32.dll comdlg32.dll version.dll ntdll.dll
  shlwapi.dll ws2_32.dll uxtheme.dll imm32.dll winmm.dll)

# Checks one built file; prints the DLLs it imports.
check_shipped_file() {
  local exe=$1 subsystem=$2 headers imports dll lower
  local foreign=()
  [ -f "$exe" ] || fail "$exe" "missing after the build"
  # The i686 objdump reads 32-bit x86 PE files only: another machine type already fails here.
  headers=$("$objdump" -p "$exe" 2>&1) ||
    fail "$exe" "not a 32-bit x86 PE file ($objdump says: $(tail -n 1 <<<"$headers"))"
  grep -q 'file format pei-i386$' <<<"$headers" ||
    fail "$exe" "not an i386 PE file ($(grep -m1 'file format' <<<"$headers" || echo 'unknown format'))"
  grep -Eq '^Magic[[:space:]]+010b' <<<"$headers" ||
    fail "$exe" "not a PE32 image ($(grep -m1 '^Magic' <<<"$headers" || echo 'no optional header'))"
  grep -Eq "^Subsystem[[:space:]]+0000000$subsystem" <<<"$headers" ||
    fail "$exe" "not of subsystem $subsystem ($(grep -m1 '^Subsystem' <<<"$headers" || echo 'no subsystem'))"
  imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr -d '\r')
  [ -n "$imports" ] || fail "$exe" "imports no DLL at all, which no working Windows program does"
  while read -r dll; do
    lower=$(tr '[:upper:]' '[:lower:]' <<<"$dll")
    [[ " ${system_dlls[*]} " == *" $lower "* ]] || foreign+=("$dll")
  done <<<"$imports"
  if [ ${#foreign[@]} -gt 0 ]; then
    fail "$exe" "imports DLLs that Windows does not carry: ${foreign[*]} (link statically: -static -static-libgcc -static-libstdc++)"
  fi
  # The debug information stays beside the build; the check prints why it fails.
  "$root/scripts/check-no-debug-info.sh" "$exe" >/dev/null ||
    fail "$exe" "carries debug information, which must stay in the .debug file beside the build"
  tr '\n' ' ' <<<"$imports"
}

# Signs a checked file into the staging folder: Authenticode over SHA-256,
# the password read from its file by osslsigncode itself, never put on a
# command line; time-stamped only when a server is named.
sign_file() {
  local in=$1 out=$2 stamp=()
  [ -z "$sign_timestamp_url" ] || stamp=(-ts "$sign_timestamp_url")
  rm -f "$out"
  osslsigncode sign -pkcs12 "$sign_pkcs12" -readpass "$sign_password_file" -h sha256 -n Kelvrane \
    "${stamp[@]}" -in "$in" -out "$out" >"$out.log" 2>&1 ||
    { cat "$out.log" >&2; fail "$in" "osslsigncode could not sign it (its output is above)"; }
  # What is signed is what was checked, with its signature: the signature
  # must come off again.
  osslsigncode extract-signature -in "$out" -out "$out.p7" >>"$out.log" 2>&1 ||
    { cat "$out.log" >&2; fail "$out" "carries no signature that osslsigncode can read back"; }
  rm -f "$out.p7" "$out.log"
}

# Every file is checked before any is copied.
declare -A imports_of=()
for entry in "${shipped[@]}"; do
  read -r path subsystem <<<"$entry"
  imports_of[$path]=$(check_shipped_file "$build/$path" "$subsystem")
done

# What goes to dist/: the built files, or their signed copies in build/win32/signed.
declare -A ready=()
signed="$build/signed"
for entry in "${shipped[@]}"; do
  read -r path subsystem <<<"$entry"
  ready[$path]="$build/$path"
  if [ -n "$sign_pkcs12" ]; then
    mkdir -p "$signed"
    sign_file "$build/$path" "$signed/$(basename "$path")"
    check_shipped_file "$signed/$(basename "$path")" "$subsystem" >/dev/null
    ready[$path]="$signed/$(basename "$path")"
  fi
done

mkdir -p "$dist"
for entry in "${shipped[@]}"; do
  read -r path subsystem <<<"$entry"
  name=$(basename "$path")
  cp "${ready[$path]}" "$dist/$name"
  (cd "$dist" && sha256sum "$name" >"$name.sha256")
done

for entry in "${shipped[@]}"; do
  read -r path subsystem <<<"$entry"
  name=$(basename "$path")
  echo
  "$root/scripts/size-report.sh" "$dist/$name" "$build/$path.map" "$objdump"
  echo "Imports: ${imports_of[$path]}"
  echo "Debug information: $build/$path.debug"
  if [ -n "$sign_pkcs12" ]; then
    echo "Signed (Authenticode, SHA-256${sign_timestamp_url:+, time-stamped by $sign_timestamp_url}); unsigned build: $build/$path"
  else
    echo "Not signed (no KELVRANE_SIGN_PKCS12)"
  fi
  echo "$dist/$name ($(stat -c %s "$dist/$name") bytes)"
  echo "$dist/$name.sha256: $(cat "$dist/$name.sha256")"
done
