#!/usr/bin/env bash
# A signed release, made with a throwaway certificate, from a copy of this
# source tree in a folder of its own (the tree's build/ and dist/ stay as
# they are):
# - osslsigncode verify accepts both signed files against the certificate's
#   root, and refuses them against the machine's roots only;
# - scripts/verify-release.sh matches them with this tree's own 32-bit build,
#   a rebuild from another folder: the published signature put on it gives
#   the published file byte for byte; a changed byte is caught;
# - signed programs still run: the 64-bit build, signed the same way, lists
#   the ports under Wine as the unsigned one does (the signed 32-bit files
#   run in scripts/test-win32.sh, since scripts/test.sh signs its release).
#   tests/release/signed-release-test.sh BUILD32_DIR BUILD64_DIR
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 BUILD32_DIR BUILD64_DIR" >&2; exit 2; }
build32=$1
build64=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/deps.sh"
kelvrane_need_packages "${KELVRANE_SIGN_PACKAGES[@]}"

mkdir -p "$root/build"
work=$(mktemp -d "$root/build/signed-release.XXXXXX")
certs=$(mktemp -d "${TMPDIR:-/tmp}/kelvrane-certs.XXXXXX")
trap 'rm -rf -- "$work" "$certs"' EXIT
fail() { echo "signed-release-test: FAIL: $*" >&2; exit 1; }
say() { echo "signed-release-test: $*"; }

"$root/tests/release/throwaway-certificate.sh" "$certs"
export KELVRANE_SIGN_PKCS12="$certs/signing.p12" KELVRANE_SIGN_PASSWORD_FILE="$certs/signing.password"

say "releasing a copy of the tree with a throwaway certificate (log: release.log)"
mkdir "$work/src"
tar -C "$root" --exclude='./build*' --exclude=./dist --exclude=./.git -cf - . | tar -C "$work/src" -xf -
if ! "$work/src/scripts/release.sh" >"$work/release.log" 2>&1; then
  tail -n 30 "$work/release.log" >&2
  fail "the signed release failed"
fi
grep -q '^Signed (Authenticode, SHA-256)' "$work/release.log" || fail "the release does not say it signed"
published="$work/src/dist"

for name in Kelvrane.exe Kelvrane.com; do
  osslsigncode verify -CAfile "$certs/root.pem" -in "$published/$name" >"$work/verify.log" 2>&1 ||
    { echo "--- osslsigncode verify's output:" >&2; cat "$work/verify.log" >&2; fail "$name: osslsigncode verify refuses it against the throwaway root"; }
  grep -q 'Message digest algorithm  : SHA256' "$work/verify.log" || fail "$name: not signed over SHA-256"
  # Against the machine's own roots the chain leads nowhere trusted.
  if osslsigncode verify -CAfile /etc/ssl/certs/ca-certificates.crt -in "$published/$name" >"$work/verify.log" 2>&1; then
    fail "$name: verified without the throwaway root, so the check above shows nothing"
  fi
done
say "both files verify against the throwaway root and only against it"

"$root/scripts/verify-release.sh" --ca-file "$certs/root.pem" "$published" "$build32/app" ||
  fail "the signed release does not match this tree's own build ($build32/app) with its signature"

# A changed byte (in the padding before the first section, which nothing
# reads) must be caught, even without the .sha256 beside it.
mkdir "$work/changed"
cp "$published/Kelvrane.exe" "$published/Kelvrane.com" "$work/changed/"
printf '\x01' | dd of="$work/changed/Kelvrane.exe" bs=1 seek=1000 conv=notrunc status=none
if "$root/scripts/verify-release.sh" --ca-file "$certs/root.pem" "$work/changed" "$build32/app" \
    >"$work/changed.log" 2>&1; then
  echo "--- verify-release.sh's output:" >&2; cat "$work/changed.log" >&2
  fail "verify-release.sh accepted a published file with a changed byte"
fi
grep -q 'Kelvrane.exe: the rebuild with the published signature differs' "$work/changed.log" ||
  { echo "--- verify-release.sh's output:" >&2; cat "$work/changed.log" >&2; fail "verify-release.sh did not name the changed file"; }
say "a changed byte is caught"

# The 64-bit build signed as the release is: it runs, and lists as before.
mkdir "$work/win64"
for name in Kelvrane.exe Kelvrane.com; do
  osslsigncode sign -pkcs12 "$KELVRANE_SIGN_PKCS12" -readpass "$KELVRANE_SIGN_PASSWORD_FILE" -h sha256 \
    -in "$build64/app/$name" -out "$work/win64/$name" >"$work/sign64.log" 2>&1 ||
    { echo "--- osslsigncode sign's output:" >&2; cat "$work/sign64.log" >&2; fail "cannot sign the 64-bit $name"; }
  for kind in unsigned signed; do
    program="$build64/app/$name"
    [ "$kind" = unsigned ] || program="$work/win64/$name"
    status=0
    timeout 120 wine "$program" /list >"$work/$kind.out" 2>"$work/$kind.err" </dev/null || status=$?
    echo "$status" >"$work/$kind.status"
  done
  [ "$(cat "$work/signed.status")" = 0 ] ||
    { echo "--- output of the signed 64-bit $name /list:" >&2; cat "$work/signed.out" "$work/signed.err" >&2; fail "the signed 64-bit $name /list ended with $(cat "$work/signed.status")"; }
  cmp -s "$work/signed.out" "$work/unsigned.out" && [ "$(cat "$work/unsigned.status")" = 0 ] ||
    fail "the signed 64-bit $name /list printed otherwise than the unsigned one"
done
say "the signed 64-bit Kelvrane.exe and Kelvrane.com list the ports as the unsigned ones do"
say "passed"
