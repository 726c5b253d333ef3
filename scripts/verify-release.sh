#!/usr/bin/env bash
# Checks published files, signed or not, against a rebuild of their commit
# (docs/release.md, "Checking a signed file against a rebuild").
#   scripts/verify-release.sh [--ca-file ROOTS.pem] PUBLISHED_DIR REBUILT_DIR
set -euo pipefail
usage() { echo "usage: $0 [--ca-file ROOTS.pem] PUBLISHED_DIR REBUILT_DIR" >&2; exit 2; }
ca_file=()
if [ "${1:-}" = --ca-file ]; then
  [ $# -ge 2 ] || usage
  ca_file=(-CAfile "$2")
  shift 2
fi
[ $# -eq 2 ] || usage
published=$1
rebuilt=$2
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/deps.sh"
kelvrane_need_packages "${KELVRANE_SIGN_PACKAGES[@]}"

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvrane-verify.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

status=0
failed() { echo "verify-release: $1: $2" >&2; status=1; }

# verify_one NAME
verify_one() {
  local name=$1 file="$published/$1" rebuild="$rebuilt/$1"
  [ -f "$file" ] || { failed "$name" "not in $published"; return; }
  [ -f "$rebuild" ] || { failed "$name" "not in $rebuilt"; return; }
  if [ -f "$file.sha256" ]; then
    (cd "$published" && sha256sum --quiet -c "$name.sha256" >/dev/null 2>&1) ||
      { failed "$name" "does not match its published SHA-256 ($name.sha256)"; return; }
  fi
  if ! osslsigncode extract-signature -in "$file" -out "$work/$name.p7" >"$work/$name.log" 2>&1; then
    # Unsigned: the rebuild itself must be the published file.
    if cmp -s "$file" "$rebuild"; then
      echo "verify-release: $name: not signed; the rebuild is the published file, byte for byte"
    else
      failed "$name" "not signed, and the rebuild differs from it"
    fi
    return
  fi
  # attach-signature also verifies the chain and says so in its exit status;
  # the bytes are what count here, the chain is checked on its own below.
  osslsigncode attach-signature -sigin "$work/$name.p7" "${ca_file[@]}" -in "$rebuild" \
    -out "$work/$name" >>"$work/$name.log" 2>&1 || true
  if [ ! -f "$work/$name" ]; then
    failed "$name" "osslsigncode could not put the published signature on the rebuild"
    tail -n 5 "$work/$name.log" >&2
    return
  fi
  if ! cmp -s "$work/$name" "$file"; then
    failed "$name" "the rebuild with the published signature differs from the published file: it was not built from this commit, or the published file was changed"
    return
  fi
  echo "verify-release: $name: the rebuild with the published signature is the published file, byte for byte"
  if osslsigncode verify "${ca_file[@]}" -in "$file" >"$work/$name.verify" 2>&1; then
    echo "verify-release: $name: signed by $(sed -n 's/^[[:space:]]*Subject: //p' "$work/$name.verify" | head -n 1); signature and certificate chain verified"
  else
    failed "$name" "the signature or its certificate chain does not verify (osslsigncode verify${ca_file[*]:+ ${ca_file[*]}}):"
    grep -iE 'error|fail|mismatch' "$work/$name.verify" | head -n 5 >&2 || true
  fi
}

for name in Kelvrane.exe Kelvrane.com; do
  verify_one "$name"
done
if [ "$status" -eq 0 ]; then
  echo "verify-release: $published matches the rebuild in $rebuilt"
else
  echo "verify-release: FAILED" >&2
fi
exit "$status"
