#!/usr/bin/env bash
# Builds the 32-bit Kelvrane.exe that Windows users run and leaves it in dist/
# with its SHA-256 sum. Before copying it checks that the file is a 32-bit x86
# GUI program that needs no DLL but Windows' own: a build that picked up the
# MinGW runtime DLLs would start on the build machine and nowhere else.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/deps.sh"
kelvrane_need_packages "${KELVRANE_BUILD_PACKAGES[@]}"

"$root/scripts/build.sh" --win32-only

exe="$root/build/win32/app/Kelvrane.exe"
dist="$root/dist"
objdump=i686-w64-mingw32-objdump

fail() {
  echo "release: $exe: $*" >&2
  echo "release: nothing was copied to $dist" >&2
  exit 1
}

[ -f "$exe" ] || fail "missing after the build"
# The i686 objdump reads 32-bit x86 PE files only: another machine type already fails here.
headers=$("$objdump" -p "$exe" 2>&1) ||
  fail "not a 32-bit x86 PE file ($objdump says: $(tail -n 1 <<<"$headers"))"

grep -q 'file format pei-i386$' <<<"$headers" ||
  fail "not an i386 PE file ($(grep -m1 'file format' <<<"$headers" || echo 'unknown format'))"
grep -Eq '^Magic[[:space:]]+010b' <<<"$headers" ||
  fail "not a PE32 image ($(grep -m1 '^Magic' <<<"$headers" || echo 'no optional header'))"
grep -Eq '^Subsystem[[:space:]]+00000002' <<<"$headers" ||
  fail "not a Windows GUI program ($(grep -m1 '^Subsystem' <<<"$headers" || echo 'no subsystem'))"

# The DLLs that every Windows system from 7 on carries. Anything else, the
# MinGW runtime (libstdc++, libgcc, libwinpthread) above all, must be linked in.
system_dlls=(kernel32.dll user32.dll gdi32.dll advapi32.dll comctl32.dll setupapi.dll
  msvcrt.dll shell32.dll ole32.dll oleaut32.dll comdlg32.dll version.dll ntdll.dll
  shlwapi.dll ws2_32.dll uxtheme.dll imm32.dll winmm.dll)
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr -d '\r')
[ -n "$imports" ] || fail "imports no DLL at all, which no working Windows program does"
foreign=()
while read -r dll; do
  lower=$(tr '[:upper:]' '[:lower:]' <<<"$dll")
  [[ " ${system_dlls[*]} " == *" $lower "* ]] || foreign+=("$dll")
done <<<"$imports"
if [ ${#foreign[@]} -gt 0 ]; then
  fail "imports DLLs that Windows does not carry: ${foreign[*]} (link statically: -static -static-libgcc -static-libstdc++)"
fi

mkdir -p "$dist"
cp "$exe" "$dist/Kelvrane.exe"
(cd "$dist" && sha256sum Kelvrane.exe >Kelvrane.exe.sha256)

echo "Imports: $(tr '\n' ' ' <<<"$imports")"
echo "$dist/Kelvrane.exe"
echo "$dist/Kelvrane.exe.sha256: $(cat "$dist/Kelvrane.exe.sha256")"
